/*
 * Joins fixed texts with run-time values into the window caption, progress line and About box
 * texts, keeping no state between calls.
 */
#include "core/app/ui_texts.hpp"

namespace corvale::ui {

std::string Caption(std::string_view os, std::string_view source_name) {
  std::string caption(kProgramName);
  caption += "(";
  caption += os;
  caption += ") ";
  caption += source_name;
  // The hint starts with its own blank, so an empty source name leaves two blanks in a row:
  // "Corvale(64)  【…".
  caption += kCaptionHint;
  return caption;
}

std::string ProgressText(std::uint64_t done, std::uint64_t total) {
  std::string text = "処理中…";
  // Zero means the row count is unknown, so `done` is dropped too.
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
  // The views are copied into strings because `+` does not join a string and a string_view.
  texts.product_name = "製品名：" + std::string(kProgramName) + "(" + std::string(os) + ")";
  texts.version = kVersionText;
  texts.copyright = kCopyrightText;
  texts.comments = kCommentsText;
  return texts;
}

}  // namespace corvale::ui
