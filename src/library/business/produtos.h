#pragma once
// What the suite's windows share about products and raw materials: their pictures, their
// descriptions in other languages and for printing, the conditions that hide the companies and
// cost centres a user may not see, and the one-off conversion of raw materials into products.
#include <string>
#include <string_view>

#include "platform/session/session.h"

namespace keldora::library {

// The relative path of the product's picture ("Img\123.Bmp"), or "" when there is none. Every
// candidate name is tried as a bitmap before any is tried as a JPEG. A reference or variation
// that could not be part of a Windows file name (a separator, a wildcard) has no picture.
std::string existeImagemProduto(platform::Session& session, const platform::Value& tsRefer,
                                const platform::Value& tsVariacao = platform::Value(false));
// The same for a raw material, in the folder ImgInsumo.
std::string existeImagemInsumo(platform::Session& session, const platform::Value& tsRefer,
                               const platform::Value& tsVariacao = platform::Value(false));

// Puts the product's description in that language in the current row of cadprodescricao: on local
// tables the open table is positioned on its tag idxRefer, otherwise the rows are read into a
// result set of that name (the selected work area kept). False when that failed (shown).
bool descricaoProduto(platform::Session& session, std::string_view tsRefer, std::string_view tsIdioma);
// The same for a variation, in cadproVDescricao (tag idxVR).
bool descricaoVariacao(platform::Session& session, std::string_view tsVariacao, std::string_view tsIdioma);

// The description to print for the current item row: a product item's own descrProdu when it has
// one, else cadpro.descr; for a raw-material item cadmat.descr.
std::string descricaoImpressao(platform::Session& session);

// " <connective> not <result set.>field in <list>" for the cost centres the user may not see
// (psListaCentro_ac), or "" when there are none. The default field is LEFT(empre, 3).
std::string filtroCentro(platform::Session& session, std::string_view tsConectivo, std::string_view tsCursor,
                         std::string_view tsCampo);
// The same for the companies (psListaEmpresa_ac, default field empre); for the movement result
// sets (movite, movto, ctarec, cr, mv) the rows marked naoexibeps are left out too, except while
// one of the maintenance windows of the e-invoice searches is open.
std::string filtroEmpresa(platform::Session& session, std::string_view tsConectivo, std::string_view tsCursor,
                          std::string_view tsCampo);

// True while a window of that name is open: the suite keeps an open window in a variable of its
// name.
bool janelaAberta(platform::Session& session, std::string_view nome);

// Converts the raw-material records into products through the suite's component
// f_converteCadMatCadPro, after a question; only for a privileged user, whose name begins with
// the marker of the setting [negocio] marcadorUsuarioPrivilegiado (none set: nobody).
void converteInsumoParaProduto(platform::Session& session);

// Registers the least f_converteCadMatCadPro (unless the suite gave one): it adds every CADMAT row
// that cadpro does not hold yet as a product, in one transaction.
void define_converteCadMatCadPro(platform::Session& session);

}  // namespace keldora::library
