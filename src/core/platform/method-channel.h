#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QVariant>
#include <functional>
#include <qcoro/qcorotask.h>

// The answer to one call on a method channel: a value, an error with a code, a message
// and details, or "not implemented".
struct MethodResult {
    enum class Kind { success, error, notImplemented };
    Kind kind = Kind::notImplemented;
    QVariant value;
    QString code;
    QString message;
    QVariant details;

    static MethodResult success(QVariant value = {});
    static MethodResult error(QString code, QString message, QVariant details = {});
    static MethodResult notImplemented();
};

// A named channel between the host and the library. The host installs a handler; the
// library calls methods by name with arguments and receives one answer per call. Values
// cross as copies: nothing is shared in memory.
class MethodChannel : public QObject {
    Q_OBJECT
public:
    using Reply = std::function<void(MethodResult)>;
    using Handler = std::function<void(const QString &method, const QVariant &arguments, Reply reply)>;

    // Registers the channel under its name for as long as it lives.
    explicit MethodChannel(QString name, QObject *parent = nullptr);
    ~MethodChannel() override;

    QString name() const { return m_name; }
    void setMethodCallHandler(Handler handler);

    // The live channel of that name, if any.
    static MethodChannel *find(const QString &name);
    // Calls method on the named channel; "not implemented" when no channel or handler
    // answers to that name.
    static QCoro::Task<MethodResult> invokeMethod(QString channel, QString method, QVariant arguments = {});

Q_SIGNALS:
    void answered(quint64 call, const MethodResult &result);

private:
    QString m_name;
    Handler m_handler;
    quint64 m_nextCall = 0;
};
