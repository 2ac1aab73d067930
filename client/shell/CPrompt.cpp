/*
 * Sends every prompt through one Show function. When an answerer is set, Show hands it the prompt;
 * otherwise it opens a modal Qt message box of the kind asked. The answerer is a single
 * function-local static shared by all calls, so SetAnswerer changes every later prompt in the
 * process until it is swapped back.
 */
#include "client/shell/CPrompt.h"

#include <QMessageBox>


namespace vm {

namespace {

// Created empty on first use, so real boxes appear until an answerer is set.
CPrompt::Answerer& CurrentAnswerer() {
    static CPrompt::Answerer answerer;
    return answerer;
}

bool Show(QWidget* parent, CPrompt::Kind kind, const QString& text,
          const QString& caption = QString::fromUtf8(CPrompt::kCaption)) {
    // A set answerer replaces the box entirely, and its return value is what Ask returns.
    if (const auto& answerer = CurrentAnswerer()) return answerer(kind, text);
    switch (kind) {
    case CPrompt::kQuestion:
        // No is the default button, so pressing Enter answers No.
        return QMessageBox::question(parent, caption, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
               QMessageBox::Yes;
    // Notes return true only to fit the shared signature; their callers return void and drop it.
    case CPrompt::kError: QMessageBox::critical(parent, caption, text); return true;
    case CPrompt::kExclamation: QMessageBox::warning(parent, caption, text); return true;
    case CPrompt::kInformation: QMessageBox::information(parent, caption, text); return true;
    }
    return false;
}

}  // namespace

bool CPrompt::Ask(QWidget* parent, const QString& text) { return Show(parent, kQuestion, text); }
void CPrompt::Error(QWidget* parent, const QString& text) { Show(parent, kError, text); }
void CPrompt::Error(QWidget* parent, const QString& text, const QString& caption) {
    Show(parent, kError, text, caption);
}
void CPrompt::Information(QWidget* parent, const QString& text) { Show(parent, kInformation, text); }
void CPrompt::Exclamation(QWidget* parent, const QString& text) { Show(parent, kExclamation, text); }

// The swap installs the new answerer and leaves the old one in the parameter, which is returned so
// a caller can put it back later.
CPrompt::Answerer CPrompt::SetAnswerer(Answerer answerer) {
    std::swap(CurrentAnswerer(), answerer);
    return answerer;
}

}  // namespace vm
