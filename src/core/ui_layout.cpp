/*
 * Builds the texts that have a variable part, such as the window caption and the progress line,
 * and looks up actions and controls by name in the header's constant tables. The lookups return
 * references into those tables, which stay valid for the whole run.
 */
#include "core/ui_layout.hpp"

#include <stdexcept>

namespace corvale::ui {

std::string Caption(std::string_view os, std::string_view source_name) {
  std::string caption(kProgramName);
  caption += "(";
  caption += os;
  caption += ") ";
  caption += source_name;
  caption += " 【ドラッグで移動】";
  return caption;
}

std::string ProgressText(std::uint64_t done, std::uint64_t total) {
  std::string text = "処理中…";
  // With no total there is no count to show, so the text stops here.
  if (total == 0) return text;
  text += ' ';
  text += std::to_string(done);
  text += " / ";
  text += std::to_string(total);
  text += " 行";
  return text;
}

AboutTexts MakeAboutTexts(std::string_view os) {
  AboutTexts texts;
  texts.caption = kAboutCaption;
  texts.product_name = "製品名：" + std::string(kProgramName) + "(" + std::string(os) + ")";
  texts.version = kVersionText;
  texts.copyright = kCopyrightText;
  texts.comments = kCommentsText;
  return texts;
}

const ActionEntry& Action(std::string_view name) {
  for (const ActionEntry& a : kActions) {
    if (a.name == name) return a;
  }
  // An unknown name throws, since a reference cannot stand for "not found".
  throw std::logic_error("no action " + std::string(name));
}

const ControlEntry& Control(std::string_view name) {
  for (const ControlEntry& c : kControls) {
    if (c.name == name) return c;
  }
  throw std::logic_error("no control " + std::string(name));
}

}  // namespace corvale::ui
