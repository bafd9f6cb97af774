// Writes the intro's page-1 text and its button caption, as the form's
// generated code sets them, into a header for the content floor.  Run at
// build time, so the floor shows exactly what the program shows without
// building the form at run time.
//   intro_text_tool <header>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <cstdio>

#include "ui_intro_window.h"

namespace {

// A C++ string literal of the text's UTF-8 bytes; octal escapes for all but
// plain ASCII, which always end after three digits.
QByteArray literal(const QString &text) {
  QByteArray out = "\"";
  for (const char c : text.toUtf8()) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F && c != '"' && c != '\\' && c != '?')
      out += c;
    else
      out += QByteArray("\\") + QByteArray::number(byte, 8).rightJustified(3, '0');
  }
  return out + '"';
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: intro_text_tool <header>\n");
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QWidget form;
  Ui::IntroWindow ui;
  ui.setupUi(&form);
  QFile header(QString::fromLocal8Bit(argv[1]));
  if (!header.open(QIODevice::WriteOnly)) return 1;
  header.write("// Written by intro_text_tool from the intro's form; do not edit.\n#pragma once\n");
  header.write("inline constexpr char kIntroText[] = " + literal(ui.透明标签1->text()) + ";\n");
  header.write("inline constexpr char kIntroButton[] = " + literal(ui.按钮1->text()) + ";\n");
  return header.error() == QFile::NoError ? 0 : 1;
}
