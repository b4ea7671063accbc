#include "platform/expr/picture.h"

#include <cmath>

#include "platform/expr/numbers.h"
#include "platform/text/text.h"

namespace keldora::platform::expr {

namespace {

struct Picture {
  bool zero_blank = false, insert = false, upper = false, left = false, zeros = false, trim = false, european = false;
  std::string_view template_;
};

Picture read_picture(std::string_view p) {
  Picture pic;
  if (!p.empty() && p.front() == '@') {
    std::size_t end = p.find(' ');
    std::string_view functions = p.substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1);
    for (char f : functions) {
      switch (text::to_upper(f)) {
        case 'Z': pic.zero_blank = true; break;
        case 'R': pic.insert = true; break;
        case '!': pic.upper = true; break;
        case 'B': pic.left = true; break;
        case 'L': pic.zeros = true; break;
        case 'T': pic.trim = true; break;
        case 'E': pic.european = true; break;
        default: break;
      }
    }
    pic.template_ = end == std::string_view::npos ? std::string_view{} : p.substr(end + 1);
  } else {
    pic.template_ = p;
  }
  return pic;
}

bool is_digit_slot(char c) { return c == '9' || c == '#'; }

std::string number_with_marks(std::string s, const NumberMarks& marks) {
  for (char& c : s)
    if (c == '.') c = marks.point;
  return s;
}

std::string format_number(double value, const Picture& pic, const NumberMarks& marks) {
  std::string_view t = pic.template_;
  if (pic.zero_blank && value == 0) return std::string(t.empty() ? 0 : t.size(), ' ');
  if (t.find_first_of("9#") == std::string_view::npos) {
    std::string s = number_with_marks(shortest(value), marks);
    return s + std::string(t);
  }
  std::size_t dot = t.find('.');
  std::string_view int_part = t.substr(0, dot);
  std::string_view frac_part = dot == std::string_view::npos ? std::string_view{} : t.substr(dot + 1);
  int places = 0;
  for (char c : frac_part)
    if (is_digit_slot(c)) ++places;
  std::string fixed = format_fixed(std::fabs(value), places);
  bool negative = value < 0 && fixed.find_first_not_of("0.") != std::string::npos;
  std::size_t fixed_dot = fixed.find('.');
  std::string digits = fixed.substr(0, fixed_dot);
  std::string fraction = fixed_dot == std::string::npos ? std::string() : fixed.substr(fixed_dot + 1);
  // A template without whole digits (".99") shows no zero before the point.
  if (digits == "0" && int_part.find_first_of("9#") == std::string_view::npos) digits.clear();

  // The whole part, right to left.
  std::string out(int_part.size(), ' ');
  int next = static_cast<int>(digits.size()) - 1;
  int first_digit_at = -1;
  for (int i = static_cast<int>(int_part.size()) - 1; i >= 0; --i) {
    char c = int_part[static_cast<std::size_t>(i)];
    if (is_digit_slot(c)) {
      if (next >= 0) {
        out[static_cast<std::size_t>(i)] = digits[static_cast<std::size_t>(next--)];
        first_digit_at = i;
      } else if (pic.zeros) {
        out[static_cast<std::size_t>(i)] = '0';
        first_digit_at = i;
      }
    } else if (c == ',') {
      out[static_cast<std::size_t>(i)] = next >= 0 || pic.zeros ? marks.separator : ' ';
    } else {
      out[static_cast<std::size_t>(i)] = c;
    }
  }
  std::size_t width = t.size();
  if (next >= 0) return std::string(width, '*');
  if (negative) {
    int at = (first_digit_at < 0 ? static_cast<int>(int_part.size()) : first_digit_at) - 1;
    while (at >= 0 && out[static_cast<std::size_t>(at)] != ' ') --at;
    if (at < 0) return std::string(width, '*');
    out[static_cast<std::size_t>(at)] = '-';
  }
  if (dot != std::string_view::npos) {
    out.push_back(marks.point);
    std::size_t f = 0;
    for (char c : frac_part) out.push_back(is_digit_slot(c) ? (f < fraction.size() ? fraction[f++] : '0') : c);
  }
  if (pic.left) {
    auto lead = out.find_first_not_of(' ');
    if (lead != std::string::npos && lead > 0) out = out.substr(lead) + std::string(lead, ' ');
  }
  return out;
}

std::string format_text(std::string s, const Picture& pic) {
  if (pic.trim) s = std::string(text::trim(s));
  if (pic.upper) s = text::upper(s);
  std::string_view t = pic.template_;
  if (t.empty()) return s;
  std::string out;
  std::size_t next = 0;
  for (char c : t) {
    char slot = text::to_upper(c);
    if (slot == '9' || slot == '#' || slot == 'X' || slot == 'A' || slot == 'N' || slot == '!' || slot == 'Y' || slot == 'L') {
      char v = next < s.size() ? s[next] : ' ';
      ++next;
      out.push_back(slot == '!' ? text::to_upper(v) : v);
    } else {
      out.push_back(c);
      if (!pic.insert) ++next;  // without @R a literal takes the place of a character
    }
  }
  return out;
}

}  // namespace

std::string plain_text(const Value& v, const NumberMarks& marks) {
  switch (v.type()) {
    case Value::Type::Null: return ".NULL.";
    case Value::Type::Logical: return v.logical() ? ".T." : ".F.";
    case Value::Type::Number: return number_with_marks(shortest(v.number()), marks);
    case Value::Type::Text: return v.text();
    case Value::Type::Date: return v.date().to_text();
    case Value::Type::DateTime: return v.datetime().to_text();
    case Value::Type::Object: return "(Object)";
  }
  return {};
}

std::string transform(const Value& v, std::string_view picture, const NumberMarks& marks) {
  Picture pic = read_picture(picture);
  if (v.is_number()) return format_number(v.number(), pic, pic.european ? NumberMarks{',', '.', true} : marks);
  if (v.is_text()) return format_text(v.text(), pic);
  std::string s = plain_text(v, marks);
  if (pic.zero_blank && v.empty()) return std::string(s.size(), ' ');
  return pic.upper ? text::upper(s) : s;
}

}  // namespace keldora::platform::expr
