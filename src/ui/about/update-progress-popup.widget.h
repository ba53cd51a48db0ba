#pragma once

#include <QWidget>

class ButtonWidget;
class TextLabelWidget;

// The package download of the update framework: which version, a bar and the bytes so far,
// and "Cancel" (closes the dialog with false, as a click outside does without a value).
class UpdateProgressPopupWidget : public QWidget {
    Q_OBJECT
public:
    UpdateProgressPopupWidget(const QString &version, qint64 total, QWidget *parent = nullptr);

    void setProgress(qint64 received, qint64 total);
    double fraction() const { return m_fraction; }
    QString amountText() const;
    ButtonWidget *cancelButton() const { return m_cancel; }

private:
    class Bar;
    Bar *m_bar;
    TextLabelWidget *m_amount;
    ButtonWidget *m_cancel;
    double m_fraction = 0;
    QString m_amountText;
};
