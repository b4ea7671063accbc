/*
 * Implements the built-in functions of the expression language as one constant table, where a row
 * gives a name, the bounds of its argument count, the function and, for some text functions, a
 * second form that writes into a value the caller already holds. find_builtin() turns an
 * upper-case name into a row, and is_pure() tells whether that row's answer is treated as
 * depending on its arguments alone. A body typically starts with check() or check_into(), which
 * settles null and wrongly typed arguments, and then reads its arguments without testing them
 * again. The rows keep no state of their own: the clock, variables, number marks, tables and paths
 * come in through the EvalContext.
 */
#include "platform/expr/functions.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/expr/environment.h"
#include "platform/expr/errors.h"
#include "platform/expr/expr.h"
#include "platform/expr/numbers.h"
#include "platform/expr/operators.h"
#include "platform/expr/picture.h"
#include "platform/session/session.h"
#include "platform/session/unique_name.h"
#include "platform/text/text.h"

namespace keldora::platform::expr {

namespace {

using R = Result<Value>;
using Args = std::span<const Value>;

// Checks the kinds of the passed arguments: C text, N number, D date or datetime, T datetime,
// L logical, * any. A null argument makes the result null, as in the runtime. Gives the result to
// return early (an error or the null), or nothing when the call may go on.
std::optional<R> check(Args a, std::string_view fn, std::string_view kinds) {
  // The shorter of the two lengths ends the loop, so optional arguments that were not passed are
  // not looked at, and arguments beyond the kinds string go unchecked. Arguments are judged from
  // left to right and the first null or wrong one decides: a null first argument gives null even
  // when the second has the wrong type.
  for (std::size_t i = 0; i < a.size() && i < kinds.size(); ++i) {
    const Value& v = a[i];
    char k = kinds[i];
    // This comes before the null test on purpose: a '*' argument may be null, and the function
    // that asked for '*' has to deal with it.
    if (k == '*') continue;
    if (v.is_null()) return R(Value::null());
    bool ok = (k == 'C' && v.is_text()) || (k == 'N' && v.is_number()) ||
              (k == 'D' && (v.is_date() || v.is_datetime())) || (k == 'T' && v.is_datetime()) ||
              (k == 'L' && v.is_logical());
    if (!ok) {
      static const std::pair<char, const char*> kNames[] = {
          {'C', "texto"}, {'N', "número"}, {'D', "data"}, {'T', "data e hora"}, {'L', "lógico"}};
      std::string want;
      for (auto [letter, name] : kNames)
        if (letter == k) want = name;
      // The position in the message counts from 1, as the user writes the call, while i counts
      // from 0.
      return R(errors::argument(fn, text::lit("o argumento ") + std::to_string(i + 1) +
                                        text::lit(" deve ser ") + text::lit(want)));
    }
  }
  return std::nullopt;
}

// Whether every argument is of its kind (so none is null): the common case, answered without
// building the answer of check().
inline bool kinds_match(Args a, std::string_view kinds) {
  for (std::size_t i = 0; i < a.size() && i < kinds.size(); ++i) {
    switch (kinds[i]) {
      case '*': break;
      case 'C': if (!a[i].is_text()) return false; break;
      case 'N': if (!a[i].is_number()) return false; break;
      // Answering false here is not a refusal. It only sends the call on to check(), which knows
      // the D, T and L kinds and gives the real answer.
      default: return false;  // the rarer kinds: check() decides
    }
  }
  return true;
}

// A whole number from a numeric argument, bounded so that sizes cannot overflow.
long whole(const Value& v) {
  // NaN has to be caught first: it fails both range comparisons below, and converting it to an
  // integer is undefined in C++.
  if (std::isnan(v.number())) return 0;
  // Fractions are dropped toward zero, so 2.9 becomes 2 and -2.9 becomes -2.
  double d = std::trunc(v.number());
  if (d > 1e15) return static_cast<long>(1e15);
  if (d < -1e15) return static_cast<long>(-1e15);
  return static_cast<long>(d);
}

// The value must be a date or a datetime, which the kind 'D' in check() guarantees; a datetime
// loses its time of day.
Date date_of(const Value& v) { return v.is_date() ? v.date() : v.datetime().date(); }

R sized_text(EvalContext& c, std::string_view fn, long n, char fill) {
  // Zero and negative counts end here, before the cast to an unsigned size would turn a negative
  // one into a huge number.
  if (n <= 0) return Value(std::string());
  if (too_long(c, static_cast<std::size_t>(n))) return errors::argument(fn, text::lit("texto longo demais"));
  return Value(std::string(static_cast<std::size_t>(n), fill));
}

// The n-th (from 1) position of `needle` in `hay`, from the left or the right; 0 when none.
std::size_t find_occurrence(std::string_view needle, std::string_view hay, long n, bool from_right) {
  // The size test also protects the search from the right, where hay.size() - needle.size() would
  // wrap round if the needle were longer than the text.
  if (needle.empty() || n < 1 || needle.size() > hay.size()) return 0;
  if (!from_right) {
    std::size_t at = 0;
    for (long k = 0;; ++k) {
      at = hay.find(needle, at);
      if (at == std::string_view::npos) return 0;
      if (k + 1 == n) return at + 1;
      // Moving on by one character rather than by the needle's length lets matches overlap: the
      // second "aa" in "aaaa" is at position 2, not 3.
      ++at;
    }
  }
  // Starts at the last place where the needle still fits. For "ab" in "abcab" that is offset 3, so
  // the first match from the right gives 4; the second search starts at offset 2, finds offset 0
  // and gives 1.
  std::size_t at = hay.size() - needle.size();
  for (long k = 0;; ++k) {
    at = hay.rfind(needle, at);
    if (at == std::string_view::npos) return 0;
    if (k + 1 == n) return at + 1;
    // A match at the very start leaves nothing further left to search, and lowering the unsigned
    // position below zero would wrap to the end of the text.
    if (at == 0) return 0;
    --at;
  }
}

using Into = Result<void>;

// check() for a built-in that writes into its caller's value: nothing when the call may go on,
// else what the call answers (the null, put in `out`, or the error).
std::optional<Into> check_failed_into(Args a, std::string_view fn, std::string_view kinds, Value& out) {
  // check() has three outcomes: nothing (go on), an error, or a successful result. The last is
  // only ever the null, so it can be written to `out` without looking at it.
  auto r = check(a, fn, kinds);
  if (!r) return std::nullopt;
  if (!*r) return Into(r->error());
  out = Value::null();
  return Into();
}

// Callers return the inner result as soon as the optional holds one. The cheap test runs first, so
// check() is entered only when an argument is null, mistyped or of a rarer kind.
inline std::optional<Into> check_into(Args a, std::string_view fn, std::string_view kinds, Value& out) {
  if (kinds_match(a, kinds)) return std::nullopt;
  return check_failed_into(a, fn, kinds, out);
}

// The Result<Value> form of a built-in that writes into its caller's value.
template <BuiltinInto F>
R through(EvalContext& c, Args a) {
  // The function to wrap is a template argument, so each instance has the plain signature of a
  // table row and both forms share one body. An error drops the local value, whatever was already
  // written to it.
  Value v;
  auto done = F(c, a, v);
  if (!done) return done.error();
  return v;
}

// The four trimming functions differ only in the name used in error messages and in the trim
// function passed here; TRIM and RTRIM both cut the right side.
Into trimmed_into(Args a, std::string_view fn, std::string_view (*trim)(std::string_view), Value& out) {
  if (auto r = check_into(a, fn, "C", out)) return *r;
  out.set_text().assign(trim(a[0].text()));
  return {};
}

Into alltrim_into(EvalContext&, Args a, Value& out) { return trimmed_into(a, "ALLTRIM", text::trim, out); }
Into ltrim_into(EvalContext&, Args a, Value& out) { return trimmed_into(a, "LTRIM", text::ltrim, out); }
Into rtrim_into(EvalContext&, Args a, Value& out) { return trimmed_into(a, "RTRIM", text::rtrim, out); }
Into trim_into(EvalContext&, Args a, Value& out) { return trimmed_into(a, "TRIM", text::rtrim, out); }

// PADL, PADR and PADC share this body. The first argument may be of any kind, null included,
// because '*' lets it through; what is not text is padded in its plain_text() form, written with
// the session's number marks.
Into pad_into(EvalContext& c, std::string_view fn, Args a, int where, Value& out) {  // 0 left, 1 right, 2 centre
  if (auto r = check_into(a, fn, "*NC", out)) return *r;
  // Declared outside the condition because the view `s` may point into it and is used until the
  // end of the function.
  std::string converted;
  if (!a[0].is_text()) converted = plain_text(a[0], number_marks(c.session));
  std::string_view s = a[0].is_text() ? std::string_view(a[0].text()) : std::string_view(converted);
  long n = whole(a[1]);
  if (n <= 0) {
    out.set_text();
    return {};
  }
  if (too_long(c, static_cast<std::size_t>(n))) return errors::argument(fn, text::lit("texto longo demais"));
  std::size_t width = static_cast<std::size_t>(n);
  // Only the first character of the third argument is used; without that argument, or with an
  // empty one, the fill is a space.
  char fill = a.size() > 2 && !a[2].text().empty() ? a[2].text()[0] : ' ';
  std::string& padded = out.set_text();
  if (s.size() >= width) {
    // A text that is too long keeps its first characters in all three functions, PADL included:
    // PADL("12345", 3) gives "123".
    padded.assign(s.substr(0, width));
    return {};
  }
  std::size_t missing = width - s.size();
  // When centring, an odd remainder goes to the right: "abc" in width 8 misses 5, so 2 fill
  // characters go before it and 3 after.
  std::size_t left = where == 0 ? missing : where == 1 ? 0 : missing / 2;
  padded.reserve(width);
  // append() only adds, so this relies on set_text() having handed back an empty string. The
  // reserve above makes room for the whole width at once.
  padded.append(left, fill).append(s).append(missing - left, fill);
  return {};
}

Into padl_into(EvalContext& c, Args a, Value& out) { return pad_into(c, "PADL", a, 0, out); }
Into padr_into(EvalContext& c, Args a, Value& out) { return pad_into(c, "PADR", a, 1, out); }
Into padc_into(EvalContext& c, Args a, Value& out) { return pad_into(c, "PADC", a, 2, out); }

Into str_builtin_into(EvalContext&, Args a, Value& out) {
  if (auto r = check_into(a, "STR", "NNN", out)) return *r;
  // Without further arguments the number is laid out in 10 characters with no decimals.
  long length = a.size() > 1 ? whole(a[1]) : 10;
  long decimals = a.size() > 2 ? whole(a[2]) : 0;
  // The bound is tested before the cast to int below, so a very large length is refused rather
  // than cut down to fit.
  if (length > 255) return errors::argument("STR", text::lit("tamanho acima de 255"));
  str_into(a[0].number(), static_cast<int>(length), static_cast<int>(std::min(decimals, 18L)), out.set_text());
  return {};
}

Into transform_into(EvalContext& c, Args a, Value& out) {
  if (auto r = check_into(a, "TRANSFORM", "*C", out)) return *r;
  // The kind '*' lets a null first argument past check_into(), so the null answer has to be given
  // here. A null picture has already made the result null by then.
  if (a[0].is_null()) {
    out = Value::null();
    return {};
  }
  const NumberMarks& marks = number_marks(c.session);
  out.set_text() = a.size() > 1 ? transform(a[0], a[1].text(), marks) : plain_text(a[0], marks);
  return {};
}

Into left_into(EvalContext&, Args a, Value& out) {
  if (auto r = check_into(a, "LEFT", "CN", out)) return *r;
  long n = whole(a[1]);
  std::string& part = out.set_text();
  // substr() stops at the end of the text, so a count larger than the text gives all of it. A zero
  // or negative count leaves the empty text that set_text() is relied on to provide.
  if (n > 0) part.assign(std::string_view(a[0].text()).substr(0, static_cast<std::size_t>(n)));
  return {};
}

Into right_into(EvalContext&, Args a, Value& out) {
  if (auto r = check_into(a, "RIGHT", "CN", out)) return *r;
  std::string_view s = a[0].text();
  long n = whole(a[1]);
  std::string& part = out.set_text();
  // The count is capped at the text's size before the subtraction, which is unsigned and would
  // wrap otherwise: RIGHT("abcd", 9) starts at 4 - 4 = 0 and gives the whole text.
  if (n > 0) part.assign(s.substr(s.size() - std::min(s.size(), static_cast<std::size_t>(n))));
  return {};
}

Into substr_into(EvalContext&, Args a, Value& out) {
  if (auto r = check_into(a, "SUBSTR", "CNN", out)) return *r;
  std::string_view s = a[0].text();
  long start = whole(a[1]);
  // A start before 1 is an error, while a start past the end quietly gives an empty text. The test
  // also keeps start - 1 below from going negative.
  if (start < 1) return errors::argument("SUBSTR", text::lit("início antes do primeiro caractere"));
  std::string& part = out.set_text();
  if (static_cast<std::size_t>(start) > s.size()) return {};
  // Without a length the whole text's size is used, and substr() cuts that to what remains after
  // the start. SUBSTR("abcdef", 3, 2) takes offset 2, length 2 and gives "cd".
  long length = a.size() > 2 ? whole(a[2]) : static_cast<long>(s.size());
  if (length > 0) part.assign(s.substr(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(length)));
  return {};
}

// Shared by CREATEOBJECT and NEWOBJECT. Only the class name has its kind checked; later arguments
// may be of any kind and are passed on as they are.
R create_object(EvalContext& c, Args a, std::string_view fn) {
  if (auto r = check(a, fn, "C")) return *r;
  ObjectRef o = c.session.classes().create(c.session, a[0].text());
  if (!o) return make_error(text::lit("Classe não encontrada: ") + a[0].text(), 1733);
  // The arguments after the class (after the class, its library and application for NEWOBJECT)
  // go to the object's Init, as in the runtime; an Init that answers .F. leaves no object.
  std::size_t first = fn == "NEWOBJECT" ? 3 : 1;
  // Init is called from here only when arguments are left for it. NEWOBJECT("c", "lib", "app", 7)
  // passes the single value 7, while with three arguments or fewer no call is made at this point.
  if (a.size() > first) {
    Arguments init(std::vector<Value>(a.begin() + static_cast<std::ptrdiff_t>(first), a.end()));
    auto r = o->call(c.session, "Init", init);
    if (r && r->is_logical() && !r->logical()) return Value::null();
  }
  return Value(std::move(o));
}

// Answers the table functions by name. The optional argument, a work area or alias, is handed to
// DataAccess unchecked as a pointer into the caller's arguments, or as a null pointer when it was
// left out.
R from_data(EvalContext& c, Args a, std::string_view fn) {
  DataAccess* d = c.data;
  AreaArgument area = a.empty() ? nullptr : &a[0];
  // Each DataAccess call has its own result type; the generic lambda turns any of them into a
  // Value and passes an error on unchanged.
  auto wrap = [](auto result) -> R {
    if (!result) return result.error();
    return Value(*result);
  };
  // With no data access attached, these functions answer neutral values instead of failing: false,
  // 0 or an empty text.
  if (fn == "EOF") return d ? wrap(d->eof(area)) : R(Value(false));
  if (fn == "BOF") return d ? wrap(d->bof(area)) : R(Value(false));
  if (fn == "RECNO") return d ? wrap(d->recno(area)) : R(Value(0));
  if (fn == "RECCOUNT") return d ? wrap(d->reccount(area)) : R(Value(0));
  if (fn == "FOUND") return d ? wrap(d->found(area)) : R(Value(false));
  if (fn == "DELETED") return d ? wrap(d->deleted(area)) : R(Value(false));
  if (fn == "ALIAS") return d ? wrap(d->alias(area)) : R(Value(std::string()));
  if (fn == "SELECT") {
    if (d) return wrap(d->select(area));
    // Without data, no argument or a number gives 1, and any other argument, such as an alias,
    // gives 0.
    return Value(a.empty() || a[0].is_number() ? 1 : 0);
  }
  // USED is the fallthrough, so a new name routed through this function needs its own line above
  // or it will be answered as USED.
  return d ? wrap(d->used(area)) : R(Value(false));
}

// Indexed by day_of_week() - 1, so Sunday has to stay first; the month names below follow the same
// pattern with the month number.
const char* const kDayNames[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
const char* const kMonthNames[] = {"January", "February", "March", "April", "May", "June", "July",
                                   "August", "September", "October", "November", "December"};

// Works for 0 to 99 only: from 100 on, the tens would no longer be a digit character.
std::string two(int n) { return std::string(1, static_cast<char>('0' + n / 10)) + static_cast<char>('0' + n % 10); }

std::string clock_text(const DateTime& t) { return two(t.hour()) + ":" + two(t.minute()) + ":" + two(t.second()); }

// The two numbers in a row are the least and greatest argument counts, with -1 for no upper limit.
// Bodies read their required arguments without testing the size, so the count must be checked
// before a row is called. The order of rows matters too, because find_builtin() gives an
// abbreviation the first row it fits.
const Builtin kBuiltins[] = {
    // text
    {"ALLTRIM", 1, 1, through<alltrim_into>, alltrim_into},
    {"LTRIM", 1, 1, through<ltrim_into>, ltrim_into},
    {"RTRIM", 1, 1, through<rtrim_into>, rtrim_into},
    {"TRIM", 1, 1, through<trim_into>, trim_into},
    {"UPPER", 1, 1, [](EvalContext&, Args a) -> R {
       if (auto r = check(a, "UPPER", "C")) return *r;
       return Value(text::upper(a[0].text()));
     }},
    {"LOWER", 1, 1, [](EvalContext&, Args a) -> R {
       if (auto r = check(a, "LOWER", "C")) return *r;
       return Value(text::lower(a[0].text()));
     }},
    {"PROPER", 1, 1, [](EvalContext&, Args a) -> R {
       if (auto r = check(a, "PROPER", "C")) return *r;
       std::string s = a[0].text();
       bool start = true;
       for (char& c : s) {
         c = start ? text::to_upper(c) : text::to_lower(c);
         // Only a space starts a new word, so "ANA-LUIZA lima" becomes "Ana-luiza Lima".
         start = c == ' ';
       }
       return Value(std::move(s));
     }},
    {"LEFT", 2, 2, through<left_into>, left_into},
    {"RIGHT", 2, 2, through<right_into>, right_into},
    {"SUBSTR", 2, 3, through<substr_into>, substr_into},
    {"STUFF", 4, 4, [](EvalContext&, Args a) -> R {
       if (auto r = check(a, "STUFF", "CNNC")) return *r;
       std::string s = a[0].text();
       long start = std::max(1L, whole(a[1]));
       long count = std::max(0L, whole(a[2]));
       // std::string::replace throws when the position lies past the end, so the position is
       // capped and the new text is then appended. STUFF("abcdef", 3, 2, "X") replaces "cd" and
       // gives "abXef".
       std::size_t at = std::min(s.size(), static_cast<std::size_t>(start - 1));
       s.replace(at, static_cast<std::size_t>(count), a[3].text());
       return Value(std::move(s));
     }},
    {"AT", 2, 3, [](EvalContext&, Args a) -> R {
       if (auto r = check(a, "AT", "CCN")) return *r;
       return Value(find_occurrence(a[0].text(), a[1].text(), a.size() > 2 ? whole(a[2]) : 1, false));
     }},
    {"RAT", 2, 3, [](EvalContext&, Args a) -> R {
       if (auto r = check(a, "RAT", "CCN")) return *r;
       return Value(find_occurrence(a[0].text(), a[1].text(), a.size() > 2 ? whole(a[2]) : 1, true));
     }},
    {"OCCURS", 2, 2, [](EvalContext&, Args a) -> R {
       if (auto r = check(a, "OCCURS", "CC")) return *r;
       const std::string& needle = a[0].text();
       const std::string& hay = a[1].text();
       // find() matches an empty needle at every position, so this case is answered separately.
       if (needle.empty()) return Value(0);
       long count = 0;
       // The search resumes one character after each match, so overlapping matches count: "aa"
       // occurs 3 times in "aaaa".
       for (std::size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++count;
       return Value(count);
     }},
    {"STRTRAN", 2, 5, [](EvalContext& c, Args a) -> R {
       if (auto r = check(a, "STRTRAN", "CCCNN")) return *r;
       const std::string& s = a[0].text();
       const std::string& search = a[1].text();
       std::string replacement = a.size() > 2 && a[2].is_text() ? a[2].text() : std::string();
       long first = a.size() > 3 ? std::max(1L, whole(a[3])) : 1;
       // A negative count means no limit, which is also what leaving the argument out gives.
       long count = a.size() > 4 ? whole(a[4]) : -1;
       if (search.empty()) return Value(s);
       std::string out;
       std::size_t from = 0;
       long seen = 0, replaced = 0;
       // Unlike OCCURS, this steps over the whole match, so overlapping matches are not replaced
       // twice.
       for (std::size_t at = s.find(search); at != std::string::npos; at = s.find(search, at + search.size())) {
         ++seen;
         // A skipped match leaves `from` alone, so its text is copied along with the next piece.
         // In STRTRAN("a-a-a", "a", "b", 2, 1) the first match is skipped, the second appends "a-"
         // and "b", the third exceeds the count, and the tail "-a" completes "a-b-a".
         if (seen < first || (count >= 0 && replaced >= count)) continue;
         out.append(s, from, at - from);
         out += replacement;
         // Tested after each replacement so that a growing result stops early instead of first
         // being built in full.
         if (too_long(c, out.size())) return text_too_long();
         from = at + search.size();
         ++replaced;
       }
       out.append(s, from, std::string::npos);
       return Value(std::move(out));
     }},
    {"CHRTRAN", 3, 3, [](EvalContext&, Args a) -> R {
       if (auto r = check(a, "CHRTRAN", "CCC")) return *r;
       const std::string& from = a[1].text();
       const std::string& to = a[2].text();
       std::string out;
       for (char c : a[0].text()) {
         // The first position counts when a character is listed twice. A listed character with no
         // partner in the third argument is dropped: CHRTRAN("a-b.c", "-.", "_") gives "a_bc".
         std::size_t k = from.find(c);
         if (k == std::string::npos) out.push_back(c);
         else if (k < to.size()) out.push_back(to[k]);
       }
       return Value(std::move(out));
     }},
    {"PADL", 2, 3, through<padl_into>, padl_into},
    {"PADR", 2, 3, through<padr_into>, padr_into},
    {"PADC", 2, 3, through<padc_into>, padc_into},
    {"SPACE", 1, 1, [](EvalContext& c, Args a) -> R {
       if (auto r = check(a, "SPACE", "N")) return *r;
       return sized_text(c, "SPACE", whole(a[0]), ' ');
     }},
    {"REPLICATE", 2, 2, [](EvalContext& c, Args a) -> R {
       if (auto r = check(a, "REPLICATE", "CN")) return *r;
       long n = whole(a[1]);
       const std::string& s = a[0].text();
       if (n <= 0 || s.empty()) return Value(std::string());
       // The product is first compared as a double because the integer product could wrap round
       // and look small. Only once it is known to be within kMaxText is it computed exactly and
       // held against the session's own limit.
       if (static_cast<double>(s.size()) * static_cast<double>(n) > static_cast<double>(kMaxText) ||
           too_long(c, s.size() * static_cast<std::size_t>(n)))
         return text_too_long();
       std::string out;
       out.reserve(s.size() * static_cast<std::size_t>(n));
       for (long i = 0; i < n; ++i) out += s;
       return Value(std::move(out));
     }},
    {"LEN", 1, 1, [](EvalContext&, Args a) -> R {
       if (auto r = check(a, "LEN", "C")) return *r;
       return Value(a[0].text().size());
     }},
    {"CHR", 1, 1, [](EvalContext&, Args a) -> R {
       if (auto r = check(a, "CHR", "N")) return *r;
       long n = whole(a[0]);
       if (n < 0 || n > 255) return errors::argument("CHR", text::lit("código fora de 0 a 255"));
       return Value(std::string(1, static_cast<char>(static_cast<unsigned char>(n))));
     }},
    {"ASC", 1, 1, [](EvalContext&, Args a) -> R {
       if (auto r = check(a, "ASC", "C")) return *r;
       // Going through unsigned char keeps codes from 128 up positive where char is signed. An
       // empty text gives 0.
       return Value(a[0].text().empty() ? 0 : static_cast<int>(static_cast<unsigned char>(a[0].text()[0])));
     }},
    {"STR", 1, 3, through<str_builtin_into>, str_builtin_into},
    {"VAL", 1, 1, [](EvalContext& c, Args a) -> R {
       if (auto r = check(a, "VAL", "C")) return *r;
       // The decimal point comes from the session, so the same text may read differently in
       // another session; is_pure() lists VAL for that reason.
       return Value(val(a[0].text(), number_marks(c.session).point));
     }},
    {"TRANSFORM", 1, 2, through<transform_into>, transform_into},
    // numbers
    {"INT", 1, 1, [](EvalContext&, Args a) -> R {
       if (auto r = check(a, "INT", "N")) return *r;
       return Value(std::trunc(a[0].number()));
     }},
    {"ROUND", 2, 2, [](EvalContext&, Args a) -> R {
       if (auto r = check(a, "ROUND", "NN")) return *r;
       // The clamp guarantees that the cast to int keeps the value.
       long places = std::clamp(whole(a[1]), -300L, 300L);
       return Value(round_places(a[0].number(), static_cast<int>(places)));
     }},
    {"MOD", 2, 2, [](EvalContext&, Args a) -> R {
       if (auto r = check(a, "MOD", "NN")) return *r;
       double x = a[0].number(), y = a[1].number();
       if (y == 0) return errors::division_by_zero();
       // Because the quotient is rounded down, the result takes the sign of the divisor: MOD(-7,
       // 3) is -7 - 3 * -3 = 2, and MOD(7, -3) is 7 - -3 * -3 = -2. std::fmod would follow the
       // sign of x instead.
       return Value(x - y * std::floor(x / y));
     }},
    {"ABS", 1, 1, [](EvalContext&, Args a) -> R {
       if (auto r = check(a, "ABS", "N")) return *r;
       return Value(std::fabs(a[0].number()));
     }},
    {"MAX", 2, -1, [](EvalContext&, Args a) -> R {
       // check() is not used because the arguments may be of any kind that order() can compare.
       // The comparison is strict, so among equal values the first one is returned.
       std::size_t best = 0;
       for (std::size_t i = 1; i < a.size(); ++i) {
         if (a[i].is_null() || a[best].is_null()) return Value::null();
         auto o = order(a[i], a[best]);
         if (!o) return errors::argument("MAX", text::lit("tipos diferentes"));
         if (*o > 0) best = i;
       }
       return a[best];
     }},
    {"MIN", 2, -1, [](EvalContext&, Args a) -> R {
       std::size_t best = 0;
       for (std::size_t i = 1; i < a.size(); ++i) {
         if (a[i].is_null() || a[best].is_null()) return Value::null();
         auto o = order(a[i], a[best]);
         if (!o) return errors::argument("MIN", text::lit("tipos diferentes"));
         if (*o < 0) best = i;
       }
       return a[best];
     }},
    {"CEILING", 1, 1, [](EvalContext&, Args a) -> R {
       if (auto r = check(a, "CEILING", "N")) return *r;
       return Value(std::ceil(a[0].number()));
     }},
    {"FLOOR", 1, 1, [](EvalContext&, Args a) -> R {
       if (auto r = check(a, "FLOOR", "N")) return *r;
       return Value(std::floor(a[0].number()));
     }},
    {"LOG", 1, 1, [](EvalContext&, Args a) -> R {
       if (auto r = check(a, "LOG", "N")) return *r;
       if (a[0].number() <= 0) return errors::argument("LOG", text::lit("o número deve ser maior que zero"));
       return Value(std::log(a[0].number()));
     }},
    {"EXP", 1, 1, [](EvalContext&, Args a) -> R {
       if (auto r = check(a, "EXP", "N")) return *r;
       double e = std::exp(a[0].number());
       // std::exp gives infinity for a large argument such as 1000; this turns it into the numeric
       // overflow error instead of letting infinity into later calculations.
       if (!std::isfinite(e)) return make_error(text::lit("Estouro numérico"), 39);
       return Value(e);
     }},
    {"SQRT", 1, 1, [](EvalContext&, Args a) -> R {
       if (auto r = check(a, "SQRT", "N")) return *r;
       if (a[0].number() < 0) return errors::argument("SQRT", text::lit("número negativo"));
       return Value(std::sqrt(a[0].number()));
     }},
    // logic
    {"EMPTY", 1, 1, [](EvalContext&, Args a) -> R { return Value(a[0].empty()); }},
    {"ISNULL", 1, 1, [](EvalContext&, Args a) -> R { return Value(a[0].is_null()); }},
    {"NVL", 2, 2, [](EvalContext&, Args a) -> R { return a[0].is_null() ? a[1] : a[0]; }},
    {"BETWEEN", 3, 3, [](EvalContext&, Args a) -> R {
       if (a[0].is_null() || a[1].is_null() || a[2].is_null()) return Value::null();
       auto low = order(a[0], a[1]);
       auto high = order(a[0], a[2]);
       if (!low || !high) return errors::argument("BETWEEN", text::lit("tipos diferentes"));
       // Both ends belong to the range.
       return Value(*low >= 0 && *high <= 0);
     }},
    {"INLIST", 2, -1, [](EvalContext&, Args a) -> R {
       // A null comparison is only remembered, since a later argument may still match. INLIST(2,
       // .NULL., 2) is true, while INLIST(1, .NULL., 2) is null because no match was found and one
       // comparison stayed undecided.
       bool saw_null = false;
       for (std::size_t i = 1; i < a.size(); ++i) {
         auto equal = comparison(Op::Equal, a[0], a[i]);
         if (!equal) return equal;
         if (equal->is_null()) saw_null = true;
         else if (equal->logical()) return Value(true);
       }
       return saw_null ? Value::null() : Value(false);
     }},
    {"TYPE", 1, 1, [](EvalContext& c, Args a) -> R {
       if (auto r = check(a, "TYPE", "C")) return *r;
       std::string_view name = text::trim(a[0].text());
       // Arrays are recognised by looking the name up, before the text is evaluated as an
       // expression; a missing variable gives a null pointer and falls through.
       if (const Variable* v = c.session.variables().find(name); v && std::holds_alternative<Array>(*v))
         return Value("A");
       // The text is really evaluated, so a call inside it takes effect. Any error, whether of
       // syntax or an unknown name, is reported as "U" rather than passed on.
       auto v = evaluate_text(c.session, a[0].text());
       if (!v) return Value("U");
       return Value(std::string(1, v->type_letter()));
     }},
    {"VARTYPE", 1, 2, [](EvalContext&, Args a) -> R { return Value(std::string(1, a[0].type_letter())); }},
    {"EVALUATE", 1, 1, [](EvalContext& c, Args a) -> R {
       if (auto r = check(a, "EVALUATE", "C")) return *r;
       return evaluate_text(c.session, a[0].text());
     }},
    // dates
    {"DATE", 0, 3, [](EvalContext& c, Args a) -> R {
       if (a.empty()) return Value(c.session.clock().today());
       // The row's bounds of 0 and 3 also let 1 and 2 arguments in, so those counts are refused
       // here.
       if (a.size() != 3) return errors::argument("DATE", text::lit("pede ano, mês e dia"));
       if (auto r = check(a, "DATE", "NNN")) return *r;
       auto d = Date::from_ymd(static_cast<int>(whole(a[0])), static_cast<int>(whole(a[1])), static_cast<int>(whole(a[2])));
       if (!d) return errors::argument("DATE", text::lit("data inexistente"));
       return Value(*d);
     }},
    {"DATETIME", 0, 6, [](EvalContext& c, Args a) -> R {
       if (a.empty()) return Value(c.session.clock().now());
       if (a.size() < 3) return errors::argument("DATETIME", text::lit("pede ano, mês e dia"));
       if (auto r = check(a, "DATETIME", "NNNNNN")) return *r;
       // Parts that were not passed stay 0, so three arguments give midnight.
       int p[6] = {0, 0, 0, 0, 0, 0};
       for (std::size_t i = 0; i < a.size(); ++i) p[i] = static_cast<int>(std::clamp(whole(a[i]), -100000L, 100000L));
       auto t = DateTime::from_parts(p[0], p[1], p[2], p[3], p[4], p[5]);
       if (!t) return errors::argument("DATETIME", text::lit("data ou hora inexistente"));
       return Value(*t);
     }},
    {"TIME", 0, 1, [](EvalContext& c, Args a) -> R {
       DateTime now = c.session.clock().now();
       std::string s = clock_text(now);
       // The mere presence of an argument adds hundredths of a second; its value is not read. With
       // milliseconds() at 45296789, dividing by 10 gives 4529678 and the remainder by 100 is 78,
       // so ".78" is added.
       if (!a.empty()) s += "." + two(now.milliseconds() / 10 % 100);
       return Value(std::move(s));
     }},
    {"SECONDS", 0, 0, [](EvalContext& c, Args) -> R {
       return Value(c.session.clock().now().milliseconds() / 1000.0);
     }},
    {"DTOC", 1, 2, [](EvalContext&, Args a) -> R {
       if (auto r = check(a, "DTOC", "D*")) return *r;
       Date d = date_of(a[0]);
       // The second argument has kind '*', so a null or a text there does not affect the result:
       // only the number 1 selects the to_dtos() form.
       return Value(a.size() > 1 && a[1].is_number() && a[1].number() == 1 ? d.to_dtos() : d.to_text());
     }},
    {"DTOS", 1, 1, [](EvalContext&, Args a) -> R {
       if (auto r = check(a, "DTOS", "D")) return *r;
       return Value(date_of(a[0]).to_dtos());
     }},
    {"CTOD", 1, 1, [](EvalContext&, Args a) -> R {
       if (auto r = check(a, "CTOD", "C")) return *r;
       // Text that does not read as a date gives the empty date, not an error.
       return Value(Date::parse_day_first(text::trim(a[0].text())).value_or(Date()));
     }},
    {"TTOC", 1, 2, [](EvalContext&, Args a) -> R {
       if (auto r = check(a, "TTOC", "DN")) return *r;
       // A plain date is accepted as well and is treated as midnight of that day.
       DateTime t = a[0].is_datetime() ? a[0].datetime() : DateTime(a[0].date(), 0);
       long form = a.size() > 1 ? whole(a[1]) : 0;
       if (form == 1) {
         // An empty datetime gives blanks of the same width as a filled one, 8 characters for the
         // date and 6 for the time, so fixed-width uses keep their alignment.
         if (t.empty()) return Value(std::string(14, ' '));
         return Value(t.date().to_dtos() + two(t.hour()) + two(t.minute()) + two(t.second()));
       }
       std::string s = t.to_text();
       // Drops the first 11 characters, the date and the space after it; a text with no time part
       // gives an empty result.
       if (form == 2) return Value(s.size() > 11 ? s.substr(11) : std::string());
       return Value(std::move(s));
     }},
    {"TTOD", 1, 1, [](EvalContext&, Args a) -> R {
       if (auto r = check(a, "TTOD", "D")) return *r;
       return Value(date_of(a[0]));
     }},
    {"DTOT", 1, 1, [](EvalContext&, Args a) -> R {
       if (auto r = check(a, "DTOT", "D")) return *r;
       return Value(a[0].is_datetime() ? a[0].datetime() : DateTime(a[0].date(), 0));
     }},
    {"DAY", 1, 1, [](EvalContext&, Args a) -> R {
       if (auto r = check(a, "DAY", "D")) return *r;
       return Value(date_of(a[0]).ymd().day);
     }},
    {"MONTH", 1, 1, [](EvalContext&, Args a) -> R {
       if (auto r = check(a, "MONTH", "D")) return *r;
       return Value(date_of(a[0]).ymd().month);
     }},
    {"YEAR", 1, 1, [](EvalContext&, Args a) -> R {
       if (auto r = check(a, "YEAR", "D")) return *r;
       return Value(date_of(a[0]).ymd().year);
     }},
    {"DOW", 1, 2, [](EvalContext&, Args a) -> R {
       if (auto r = check(a, "DOW", "DN")) return *r;
       int dow = date_of(a[0]).day_of_week();
       if (dow == 0) return Value(0);
       long first = a.size() > 1 ? std::clamp(whole(a[1]), 1L, 7L) : 1;
       // Renumbers the days so that `first` becomes 1; adding 7 keeps the dividend from going
       // negative. With first = 2, a Sunday (1) gives (1 - 2 + 7) % 7 + 1 = 7 and a Monday gives
       // 1. An empty date has already answered 0.
       return Value((dow - static_cast<int>(first) + 7) % 7 + 1);
     }},
    {"CDOW", 1, 1, [](EvalContext&, Args a) -> R {
       if (auto r = check(a, "CDOW", "D")) return *r;
       int dow = date_of(a[0]).day_of_week();
       // An empty date has day 0, which must not reach the table: the index would be -1.
       return Value(dow == 0 ? std::string() : std::string(kDayNames[dow - 1]));
     }},
    {"CMONTH", 1, 1, [](EvalContext&, Args a) -> R {
       if (auto r = check(a, "CMONTH", "D")) return *r;
       int month = date_of(a[0]).ymd().month;
       return Value(month == 0 ? std::string() : std::string(kMonthNames[month - 1]));
     }},
    {"GOMONTH", 2, 2, [](EvalContext&, Args a) -> R {
       if (auto r = check(a, "GOMONTH", "DN")) return *r;
       // 120000 months are 10000 years; the clamp keeps the cast to int exact.
       long months = std::clamp(whole(a[1]), -120000L, 120000L);
       return Value(date_of(a[0]).add_months(static_cast<int>(months)));
     }},
    // data
    {"EOF", 0, 1, [](EvalContext& c, Args a) -> R { return from_data(c, a, "EOF"); }},
    {"BOF", 0, 1, [](EvalContext& c, Args a) -> R { return from_data(c, a, "BOF"); }},
    {"RECNO", 0, 1, [](EvalContext& c, Args a) -> R { return from_data(c, a, "RECNO"); }},
    {"RECCOUNT", 0, 1, [](EvalContext& c, Args a) -> R { return from_data(c, a, "RECCOUNT"); }},
    {"FOUND", 0, 1, [](EvalContext& c, Args a) -> R { return from_data(c, a, "FOUND"); }},
    {"DELETED", 0, 1, [](EvalContext& c, Args a) -> R { return from_data(c, a, "DELETED"); }},
    {"ALIAS", 0, 1, [](EvalContext& c, Args a) -> R { return from_data(c, a, "ALIAS"); }},
    {"SELECT", 0, 1, [](EvalContext& c, Args a) -> R { return from_data(c, a, "SELECT"); }},
    {"USED", 0, 1, [](EvalContext& c, Args a) -> R { return from_data(c, a, "USED"); }},
    // files and system
    {"FILE", 1, 1, [](EvalContext& c, Args a) -> R {
       if (auto r = check(a, "FILE", "C")) return *r;
       std::string_view name = text::trim(a[0].text());
       if (name.empty()) return Value(false);
       auto path = c.session.paths().resolve(name);
       std::error_code ec;
       // The error_code overload makes a failing file system query answer false instead of
       // throwing. A folder also gives false, since only regular files count.
       return Value(path && std::filesystem::is_regular_file(*path, ec));
     }},
    {"SYS", 1, 2, [](EvalContext& c, Args a) -> R {
       if (auto r = check(a, "SYS", "N")) return *r;
       long n = whole(a[0]);
       std::string folder = c.session.paths().current();
       switch (n) {
         case 2015: return Value(unique_name());
         case 5: return Value(folder.substr(0, 2));
         // Cuts the two drive characters and the last character: "C:\data\" has 8 characters, so
         // substr(2, 5) gives "\data". A bare root such as "C:\" gives a single backslash.
         case 2003: return Value(folder.size() > 3 ? folder.substr(2, folder.size() - 3) : std::string("\\"));
         default: return errors::argument("SYS", text::lit("função ") + std::to_string(n) + text::lit(" não suportada"));
       }
     }},
    {"MESSAGEBOX", 1, 3, [](EvalContext& c, Args a) -> R {
       if (auto r = check(a, "MESSAGEBOX", "*NC")) return *r;
       // Default marks are used here rather than the session's, unlike in PADL and TRANSFORM.
       NumberMarks marks;
       long type = a.size() > 1 ? whole(a[1]) : 0;
       ui::MessageBox box;
       box.text = a[0].is_text() ? a[0].text() : plain_text(a[0], marks);
       box.title = a.size() > 2 ? a[2].text() : std::string();
       static const ui::Buttons kButtons[] = {ui::Buttons::Ok, ui::Buttons::OkCancel, ui::Buttons::AbortRetryIgnore,
                                              ui::Buttons::YesNoCancel, ui::Buttons::YesNo, ui::Buttons::RetryCancel};
       // `type` packs three choices as base-16 digits: buttons lowest, then icon, then default
       // button. 292 = 4 + 2 * 16 + 1 * 256 gives Yes and No, the question icon and the second
       // button as default. The clamp keeps the table index valid for unknown or negative digits.
       box.buttons = kButtons[std::clamp(type % 16, 0L, 5L)];
       switch (type / 16 % 16) {
         case 1: box.icon = ui::Icon::Stop; break;
         case 2: box.icon = ui::Icon::Question; break;
         case 3: box.icon = ui::Icon::Exclamation; break;
         case 4: box.icon = ui::Icon::Information; break;
         default: box.icon = ui::Icon::None; break;
       }
       box.default_button = static_cast<int>(std::clamp(type / 256 % 16, 0L, 2L)) + 1;
       return Value(static_cast<int>(c.session.message(box)));
     }},
    {"CREATEOBJECT", 1, -1, [](EvalContext& c, Args a) { return create_object(c, a, "CREATEOBJECT"); }},
    // The class library named second is the runtime's file; every class here is registered in the program.
    {"NEWOBJECT", 1, -1, [](EvalContext& c, Args a) { return create_object(c, a, "NEWOBJECT"); }},
};

}  // namespace

// A name not listed here counts as pure, so a new row that reads the clock, tables, files or
// number marks, or that has an effect, must be added to the list. VAL, TRANSFORM and the PAD
// functions are on it because of the session's number marks.
bool is_pure(const Builtin& b) {
  static constexpr std::string_view kImpure[] = {
      "VAL", "TRANSFORM", "PADL", "PADR", "PADC", "TYPE", "EVALUATE", "DATE", "DATETIME", "TIME",
      "SECONDS", "EOF", "BOF", "RECNO", "RECCOUNT", "FOUND", "DELETED", "ALIAS", "SELECT", "USED",
      "FILE", "SYS", "MESSAGEBOX", "CREATEOBJECT", "NEWOBJECT"};
  for (std::string_view name : kImpure)
    if (b.name == name) return false;
  return true;
}

// Expects the name already in upper case, since the comparison is exact. The result points into
// the constant table and stays valid for the whole run, or is null when nothing fits.
const Builtin* find_builtin(std::string_view upper_name) {
  // Built on the first call and only read afterwards; C++ guarantees that this initialisation
  // happens once even when threads race for it.
  static const std::unordered_map<std::string_view, const Builtin*> by_name = [] {
    std::unordered_map<std::string_view, const Builtin*> m;
    for (const Builtin& b : kBuiltins) m.emplace(b.name, &b);
    return m;
  }();
  if (auto it = by_name.find(upper_name); it != by_name.end()) return it->second;
  // Abbreviations need at least four letters: "REPL" finds REPLICATE, "REP" finds nothing. A full
  // name has already matched above, so "DATE" is never taken as short for DATETIME, while "DATET"
  // is.
  if (upper_name.size() < 4) return nullptr;
  for (const Builtin& b : kBuiltins)
    if (b.name.size() > upper_name.size() && b.name.substr(0, upper_name.size()) == upper_name) return &b;
  return nullptr;
}

}  // namespace keldora::platform::expr
