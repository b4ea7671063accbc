#pragma once
// Looks at a PDF through poppler's tools: its text (pdftotext), its words with their boxes in
// points (pdftotext -bbox) and a page as a grey picture (pdftoppm).
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "helpers/run_program.h"

namespace keldora::testing {

inline std::string slurp(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What a tool wrote beside the PDF, read and removed: a PDF in the system's temporary folder
// leaves nothing there.
inline std::string take(const std::filesystem::path& file) {
  std::string contents = slurp(file);
  std::error_code ignored;
  std::filesystem::remove(file, ignored);
  return contents;
}

// The text of every page, UTF-8, pages separated by form feeds.
inline std::string pdf_text(const std::filesystem::path& pdf) {
  const auto out = std::filesystem::path(pdf.string() + ".txt");
  if (run_program({"pdftotext", pdf.string(), out.string()}) != 0) return {};
  return take(out);
}

struct Word {
  int page = 0;
  double x_min = 0, y_min = 0, x_max = 0, y_max = 0;  // points from the page's top left corner
  std::string text;                                  // UTF-8
};

inline std::vector<Word> pdf_words(const std::filesystem::path& pdf) {
  const auto out = std::filesystem::path(pdf.string() + ".html");
  std::vector<Word> words;
  if (run_program({"pdftotext", "-bbox", pdf.string(), out.string()}) != 0) return words;
  const std::string html = take(out);
  static const std::regex word(
      "<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">([^<]*)</word>");
  int page_number = 0;
  static const std::regex item("<page |<word [^>]*>[^<]*</word>");
  for (std::sregex_iterator i(html.begin(), html.end(), item), end; i != end; ++i) {
    const std::string m = i->str();
    if (m.rfind("<page ", 0) == 0) {
      ++page_number;
      continue;
    }
    std::smatch w;
    if (!std::regex_match(m, w, word)) continue;
    words.push_back({page_number, std::stod(w[1]), std::stod(w[2]), std::stod(w[3]), std::stod(w[4]), w[5]});
  }
  return words;
}

inline std::optional<Word> find_word(const std::vector<Word>& words, const std::string& text, int nth = 0) {
  for (const auto& w : words)
    if (w.text == text && nth-- == 0) return w;
  return std::nullopt;
}

// One page as grey levels (0 black .. 255 white), `dpi` pixels an inch.
struct Picture {
  int width = 0, height = 0;
  std::vector<unsigned char> grey;
  int at(double x_points, double y_points, int dpi) const {
    const int x = static_cast<int>(x_points * dpi / 72.0), y = static_cast<int>(y_points * dpi / 72.0);
    if (x < 0 || y < 0 || x >= width || y >= height) return -1;
    return grey[static_cast<std::size_t>(y) * width + x];
  }
};

inline std::optional<Picture> pdf_page_picture(const std::filesystem::path& pdf, int page, int dpi) {
  const std::string base = pdf.string() + ".page";
  if (run_program({"pdftoppm", "-gray", "-r", std::to_string(dpi), "-f", std::to_string(page), "-l",
                   std::to_string(page), "-singlefile", pdf.string(), base}) != 0)
    return std::nullopt;
  const std::string pgm = take(base + ".pgm");
  // P5 width height maxval, then one byte a pixel.
  std::size_t pos = 0;
  auto token = [&]() {
    while (pos < pgm.size() && std::isspace(static_cast<unsigned char>(pgm[pos]))) ++pos;
    std::size_t start = pos;
    while (pos < pgm.size() && !std::isspace(static_cast<unsigned char>(pgm[pos]))) ++pos;
    return pgm.substr(start, pos - start);
  };
  if (token() != "P5") return std::nullopt;
  Picture p;
  p.width = std::stoi(token());
  p.height = std::stoi(token());
  token();
  ++pos;
  if (pgm.size() < pos + static_cast<std::size_t>(p.width) * p.height) return std::nullopt;
  p.grey.assign(pgm.begin() + static_cast<long>(pos), pgm.begin() + static_cast<long>(pos) + p.width * p.height);
  return p;
}

}  // namespace keldora::testing
