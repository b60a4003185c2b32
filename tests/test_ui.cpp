// The tables the front ends draw from: the texts of the progress dialog and the program icon,
// which the desktop's SVG and the Windows icon made from it must show as the windows draw it.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "core/app/icons.hpp"
#include "core/app/ui_texts.hpp"
#include "support.hpp"

namespace corvale {
namespace {

// A total of 0 stands for a number not yet known and leaves the counts out. The last case needs
// counts wider than 32 bits.
TEST(UiTexts, ProgressTextCountsRowsOnceTheirNumberIsKnown) {
  EXPECT_EQ(ui::ProgressText(0, 0), "処理中…");
  EXPECT_EQ(ui::ProgressText(0, 1000), "処理中… 0 / 1000 行");
  EXPECT_EQ(ui::ProgressText(4000000000, 5000000000), "処理中… 4000000000 / 5000000000 行");
}

std::string Hex(const ui::Colour& c) {
  // Room for '#', six digits and the terminating zero. The digits are lower case, and colours are
  // compared as text, so the SVG must write them in lower case too.
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", c.r, c.g, c.b);
  return text;
}

// One line a shape, in the SVG's terms.
struct Describe {
  // The order of the fields must stay that of the attribute list SvgShapes reads for a rect, since
  // the two lines are compared as strings.
  std::string operator()(const ui::Box& b) const {
    std::ostringstream out;
    out << "rect " << b.left << ' ' << b.top << ' ' << b.width << ' ' << b.height << ' '
        << b.corner_radius << ' ' << Hex(b.fill);
    return out.str();
  }
  std::string operator()(const ui::Ring& r) const {
    std::ostringstream out;
    out << "circle " << r.centre.x << ' ' << r.centre.y << ' ' << r.radius << ' ' << r.width << ' '
        << Hex(r.colour);
    return out.str();
  }
  std::string operator()(const ui::Line& l) const {
    std::ostringstream out;
    out << "line " << l.from.x << ' ' << l.from.y << ' ' << l.to.x << ' ' << l.to.y << ' '
        << l.width << ' ' << Hex(l.colour);
    return out.str();
  }
  // SvgShapes yields no such line, so a polygon in the picture makes the icon test fail.
  std::string operator()(const ui::Polygon&) const { return "polygon"; }
};

// The white space required before the name keeps "x" from matching inside rx="4". An absent
// attribute reads as `otherwise`, whose default "0" lets the SVG leave out a zero x or rx.
std::string Attribute(const std::string& element, const std::string& name,
                      const std::string& otherwise = "0") {
  std::smatch match;
  if (!std::regex_search(element, match,
                         std::regex(std::string("\\s").append(name).append("=\"([^\"]*)\"")))) {
    return otherwise;
  }
  return match[1];
}

// A file that cannot be opened gives an empty string, which then fails the viewBox check.
std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The same lines from the SVG, which holds rectangles, rings and round-capped lines.
std::vector<std::string> SvgShapes(const std::string& svg) {
  // Parsing and printing again gives numbers the form Describe's streams give them, so "4.0" and
  // "4" both become "4".
  const auto number = [](const std::string& value) {
    std::ostringstream out;
    out << std::stod(value);
    return out.str();
  };
  std::vector<std::string> shapes;
  // The white space after the name keeps "line" from matching a linearGradient element.
  const std::regex element("<(rect|circle|line)\\s[^>]*>");
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), element);
       it != std::sregex_iterator(); ++it) {
    const std::string e = it->str();
    const std::string kind = (*it)[1];
    std::string line = kind;
    if (kind == "rect") {
      for (const char* name : {"x", "y", "width", "height", "rx"}) {
        (line += ' ') += number(Attribute(e, name));
      }
      (line += ' ') += Attribute(e, "fill");
    } else if (kind == "circle") {
      for (const char* name : {"cx", "cy", "r", "stroke-width"}) {
        (line += ' ') += number(Attribute(e, name));
      }
      (line += ' ') += Attribute(e, "stroke");
    } else {
      for (const char* name : {"x1", "y1", "x2", "y2", "stroke-width"}) {
        (line += ' ') += number(Attribute(e, name));
      }
      (line += ' ') += Attribute(e, "stroke");
      // The cap style has no place in the compared line, so it is checked here; a missing
      // attribute reads as "0" and fails.
      EXPECT_EQ(Attribute(e, "stroke-linecap"), "round") << e;
    }
    shapes.push_back(line);
  }
  return shapes;
}

TEST(UiPictures, TheSvgIconHoldsTheProgramPicture) {
  std::vector<std::string> drawn;
  for (const ui::Shape& shape : ui::kProgramPicture.shapes) {
    drawn.push_back(std::visit(Describe{}, shape));
  }
  const std::string svg = ReadText(test::TestData("../../res/corvale.svg"));
  const int grid = ui::kProgramPicture.grid;
  std::ostringstream view_box;
  view_box << "0 0 " << grid << ' ' << grid;
  EXPECT_EQ(Attribute(svg, "viewBox", ""), view_box.str());
  // Vector equality also demands the same number of shapes in the same order, which decides what
  // is painted over what.
  EXPECT_EQ(SvgShapes(svg), drawn);
}

}  // namespace
}  // namespace corvale
