#pragma once
// The shell's message boxes, all with caption "提示": a Yes/No question and error/information
// notes. Tests and tools put an answerer in place so no box ever waits for a person.
#include <QString>

#include <functional>

class QWidget;

namespace vm {

class CPrompt {
public:
    enum Kind : int { kQuestion = 0, kError = 1, kInformation = 2, kExclamation = 3 };
    // Receives the kind and the text; for a question returns true for Yes.
    using Answerer = std::function<bool(Kind kind, const QString& text)>;

    // Yes/No with the question icon; true for Yes.
    static bool Ask(QWidget* parent, const QString& text);
    static void Error(QWidget* parent, const QString& text);
    static void Information(QWidget* parent, const QString& text);
    static void Exclamation(QWidget* parent, const QString& text);
    // An error note under another caption (the registration dialog's "错误").
    static void Error(QWidget* parent, const QString& text, const QString& caption);

    // Replaces the boxes (empty: real boxes again). Returns the previous answerer.
    static Answerer SetAnswerer(Answerer answerer);

    static constexpr const char* kCaption = "提示";
};

}  // namespace vm
