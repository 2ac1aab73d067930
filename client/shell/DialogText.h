#pragma once
// What the shell's dialogs share for their text fields: conversion between the window's text and
// the ANSI code page of records, and line edits named by their control id (tests find them so).
#include "client/platform/CCodePage.h"

#include <QLineEdit>
#include <QString>

#include <string>
#include <string_view>

namespace vm::dialog {

inline std::string Ansi(const QString& text) { return CCodePage::Utf16ToAnsi(text.toStdU16String()); }

inline QString FromAnsi(std::string_view text) { return QString::fromStdU16String(CCodePage::AnsiToUtf16(text)); }

// A fixed ANSI field of a record, up to its first zero byte.
inline QString FromAnsiField(const char* field, std::size_t size) { return FromAnsi(CCodePage::FromField(field, size)); }

inline QLineEdit* LineEdit(QWidget* parent, int id, bool secret = false) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::number(id));
    if (secret) edit->setEchoMode(QLineEdit::Password);
    return edit;
}

}  // namespace vm::dialog
