/*
 * Checks how f_transformaXMLEmObjeto turns XML, given as text or as a file name, into a tree of
 * values: texts, objects with named members, and collections for repeated elements. The tree cases
 * are rendered to a string, so one comparison covers structure, order and content. Failures give
 * .F. and a message in the converter's excessao, so the tests use a new converter for each case.
 * The last test reaches the class by name through the session's registry.
 */
#include <gtest/gtest.h>

#include "framework/xml/f_trataxml.h"
#include "platform/text/text.h"
#include "support/test_session.h"

namespace keldora::framework {
namespace {

using platform::Value;
using platform::text::lit;

// Gives null, after noting a failure, when the value is no object; an object of another class
// gives null without a note. Callers therefore assert the result before using it.
std::shared_ptr<platform::DynamicObject> as_object(const Value& v) {
  EXPECT_TRUE(v.is_object());
  return v.is_object() ? std::dynamic_pointer_cast<platform::DynamicObject>(v.object()) : nullptr;
}

std::shared_ptr<platform::Collection> as_collection(const Value& v) {
  EXPECT_TRUE(v.is_object());
  return v.is_object() ? std::dynamic_pointer_cast<platform::Collection>(v.object()) : nullptr;
}

// Renders a value tree compactly: texts quoted, objects {name=value,...}, collections [a,b].
std::string render(const Value& v) {
  // Takes only texts, logicals, collections and objects, since whatever is neither text nor
  // logical is read as an object.
  if (v.is_text()) return "'" + v.text() + "'";
  if (v.is_logical()) return v.logical() ? ".T." : ".F.";
  if (auto c = std::dynamic_pointer_cast<platform::Collection>(v.object())) {
    std::string s = "[";
    // Collections count their items from 1, so the loop includes count() itself.
    for (std::size_t i = 1; i <= c->count(); ++i) s += (i > 1 ? "," : "") + render(c->item(i));
    return s + "]";
  }
  auto o = std::dynamic_pointer_cast<platform::DynamicObject>(v.object());
  std::string s = "{";
  bool first = true;
  // Members appear in the order the object holds them, so the expected strings fix that order too.
  for (const auto& [name, value] : o->members()) s += (first ? "" : ",") + name + "=" + render(value), first = false;
  return s + "}";
}

TEST(TransformaXml, ValueTrees) {
  // The root's name is dropped. Neighbours of one name, compared ignoring case, become a
  // collection under the first spelling; with another element between them the later value
  // replaces the earlier, so a, b, a leaves a='2'. Text beside attributes goes under the element's
  // own name. An empty element gives an empty text, but one holding only a comment gives an object
  // without members. Values stay texts, which keeps the zeros of 007.
  struct Case { const char* xml; std::string tree; } cases[] = {
      {"<teste>teste xml importacao</teste>", "'teste xml importacao'"},
      {"<r><a>1</a><a>2</a><b/></r>", "{a=['1','2'],b=''}"},
      {"<r><a>1</a><b/><a>2</a></r>", "{a='2',b=''}"},
      {"<r>\n  <a>1</a>\n  <a>2</a>\n  <a>3</a>\n</r>", "{a=['1','2','3']}"},
      {"<r><e x=\"1\"/></r>", "{e={x='1'}}"},
      {"<e x=\"1\">texto</e>", "{x='1',e='texto'}"},
      {"<r><a><b>1</b></a><a><b>2</b></a></r>", "{a=[{b='1'},{b='2'}]}"},
      {"<r><A>1</A><a>2</a></r>", "{A=['1','2']}"},
      {"<r><v>007</v><d>2026-12-21</d></r>", "{v='007',d='2026-12-21'}"},
      {"<r><!-- nota --></r>", "{}"},
      {"<r/>", "''"},
      {"<nfe:r xmlns:nfe=\"urn:x\"><nfe:c>1</nfe:c></nfe:r>", "{nfe:c='1'}"},
      {"<r>a &amp; b &#233;</r>", lit("'a & b é'")},
      {"<!DOCTYPE r [<!ENTITY loja \"Loja Centro\">]><r>&loja;</r>", "'Loja Centro'"},
  };
  testing::TestSession t;
  for (const auto& c : cases) {
    f_transformaXMLEmObjeto converter;
    // The last argument says whether the first is a file name; false means it is the XML itself.
    Value v = converter.retornaObjeto(t.session, lit(c.xml), false);
    EXPECT_FALSE(converter.excessao()->ocorreuExcessao()) << c.xml << ": " << converter.excessao()->Message;
    EXPECT_EQ(render(v), c.tree) << c.xml;
  }
}

TEST(TransformaXml, MembersAreFoundIgnoringCase) {
  testing::TestSession t;
  f_transformaXMLEmObjeto converter;
  auto root = as_object(converter.retornaObjeto(t.session, "<NFe><infNFe Id=\"N1\"><det>1</det><det>2</det></infNFe></NFe>", false));
  ASSERT_TRUE(root);
  // The document writes infNFe, Id and det; each is asked for here in another case.
  auto inf = as_object(*root->get("INFNFE"));
  ASSERT_TRUE(inf);
  EXPECT_EQ(inf->get("id")->text(), "N1");
  auto det = as_collection(*inf->get("Det"));
  ASSERT_TRUE(det);
  EXPECT_EQ(det->count(), 2u);
  EXPECT_EQ(det->item(2).text(), "2");
}

TEST(TransformaXml, FileIsReadInItsOwnEncoding) {
  testing::TestSession t;
  // The same letters arrive in two encodings: one byte, E3, under an ISO-8859-1 declaration here,
  // and two bytes, C3 AD, in the next file, which declares nothing and is read as UTF-8. Both must
  // end in the program's own encoding.
  testing::write_file(t.folder / "Nota.xml", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<nota><cidade>S\xE3o Paulo</cidade></nota>");
  testing::write_file(t.folder / "utf8.xml", "<nota><cidade>Bras\xC3\xADlia</cidade></nota>");
  f_transformaXMLEmObjeto converter;
  // The file was written as Nota.xml, so the name is also matched ignoring case.
  auto nota = as_object(converter.retornaObjeto(t.session, "NOTA.XML", true));
  ASSERT_TRUE(nota);
  EXPECT_EQ(nota->get("cidade")->text(), lit("São Paulo"));
  auto other = as_object(converter.retornaObjeto(t.session, "utf8.xml", true));
  ASSERT_TRUE(other);
  EXPECT_EQ(other->get("cidade")->text(), lit("Brasília"));
}

TEST(TransformaXml, FailuresAreRecorded) {
  testing::TestSession t;
  testing::write_file(t.folder / "ok.xml", "<a>1</a>");
  // Bait for the external entity case: its word senha is searched for in each message below, so
  // its content may not leak even through an error text.
  testing::write_file(t.folder / "segredo.txt", "senha do gerente");
  // ok.xml does exist, but with file false its name is parsed as XML and refused. In the last case
  // each entity repeats the one before ten times: a0 has 10 characters, a1 100 and a9
  // 10,000,000,000, and the element asks for ten of those.
  struct Case { const char* name; bool file; const char* message_part; } cases[] = {
      {"", false, "Nome do XML não informado."},
      {"   ", false, "Nome do XML não informado."},
      {"ok.xml", false, "XML inválido"},           // a file name taken as text
      {"<a><b></a>", false, "XML inválido"},
      {"<a>1</a><b/>", false, "XML inválido"},
      {"falta.xml", true, "não encontrado"},
      // External entities, external DTDs and entity bombs never load.
      {"<!DOCTYPE a [<!ENTITY s SYSTEM \"segredo.txt\">]><a>&s;</a>", false, "XML inválido"},
      {"<!DOCTYPE a SYSTEM \"http://127.0.0.1:9/a.dtd\"><a>&x;</a>", false, "XML inválido"},
      {"<!DOCTYPE a [<!ENTITY a0 \"xxxxxxxxxx\"><!ENTITY a1 \"&a0;&a0;&a0;&a0;&a0;&a0;&a0;&a0;&a0;&a0;\">"
       "<!ENTITY a2 \"&a1;&a1;&a1;&a1;&a1;&a1;&a1;&a1;&a1;&a1;\"><!ENTITY a3 \"&a2;&a2;&a2;&a2;&a2;&a2;&a2;&a2;&a2;&a2;\">"
       "<!ENTITY a4 \"&a3;&a3;&a3;&a3;&a3;&a3;&a3;&a3;&a3;&a3;\"><!ENTITY a5 \"&a4;&a4;&a4;&a4;&a4;&a4;&a4;&a4;&a4;&a4;\">"
       "<!ENTITY a6 \"&a5;&a5;&a5;&a5;&a5;&a5;&a5;&a5;&a5;&a5;\"><!ENTITY a7 \"&a6;&a6;&a6;&a6;&a6;&a6;&a6;&a6;&a6;&a6;\">"
       "<!ENTITY a8 \"&a7;&a7;&a7;&a7;&a7;&a7;&a7;&a7;&a7;&a7;\"><!ENTITY a9 \"&a8;&a8;&a8;&a8;&a8;&a8;&a8;&a8;&a8;&a8;\">"
       "]><a>&a9;&a9;&a9;&a9;&a9;&a9;&a9;&a9;&a9;&a9;</a>", false, "XML inválido"},
  };
  for (const auto& c : cases) {
    f_transformaXMLEmObjeto converter;
    Value v = converter.retornaObjeto(t.session, lit(c.name), c.file);
    EXPECT_EQ(v, Value(false)) << c.name;
    ASSERT_TRUE(converter.excessao()->ocorreuExcessao()) << c.name;
    EXPECT_NE(converter.excessao()->Message.find(lit(c.message_part)), std::string::npos)
        << c.name << ": " << converter.excessao()->Message;
    EXPECT_EQ(converter.excessao()->Message.find("senha"), std::string::npos);
  }
}

TEST(TransformaXml, ReachedByNameThroughTheClassRegistry) {
  testing::TestSession t;
  register_framework_xml(t.session);
  auto object = t.session.classes().create(t.session, "F_TRANSFORMAXMLEMOBJETO");
  ASSERT_TRUE(object);
  platform::Arguments args(std::vector<Value>{Value("<teste>teste xml importacao</teste>"), Value(false)});
  // The converted value comes back as the result of the call; the excessao is a member of the
  // object, which is how code that knows only names reads the error.
  EXPECT_EQ(object->call(t.session, "retornaObjeto", args), Value("teste xml importacao"));
  auto exc = object->get("excessao");
  ASSERT_TRUE(exc && exc->is_object());
}

}  // namespace
}  // namespace keldora::framework
