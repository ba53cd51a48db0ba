#pragma once

#include "ui/about/update-prompt.model.h"

#include <QWidget>

class ButtonWidget;
class TextLabelWidget;

// A message dialog of the update framework: title, message, optional release notes with a
// "Release Notes" link, and one or two buttons. Closes with true for the primary button and
// false for the other.
class UpdatePromptPopupWidget : public QWidget {
    Q_OBJECT
public:
    explicit UpdatePromptPopupWidget(const UpdatePrompt &prompt, QWidget *parent = nullptr);

    ButtonWidget *primaryButton() const { return m_primary; }
    ButtonWidget *secondaryButton() const { return m_secondary; }
    ButtonWidget *notesLink() const { return m_notesLink; }
    const UpdatePrompt &prompt() const { return m_prompt; }

private:
    UpdatePrompt m_prompt;
    TextLabelWidget *m_title;
    TextLabelWidget *m_message;
    ButtonWidget *m_primary;
    ButtonWidget *m_secondary = nullptr;
    ButtonWidget *m_notesLink = nullptr;
};
