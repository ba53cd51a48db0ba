#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

class QLocalServer;

// The browser returns to the app by opening "vantleapp://callback?…". The system starts
// one of our executables with that URL as its argument; that process hands the URL to
// the instance that waits for it over a local socket and exits.
namespace UrlSchemeHandOver {

inline constexpr char kScheme[] = "vantleapp";

enum class Result {
    NoUrl, // the arguments carry no vantleapp: URL: start normally
    Forwarded, // the URL went to the running instance: exit now
    NoRunningInstance, // nobody waits for it (the sign-in was abandoned)
};

// The first call of every executable, with its own arguments: a vantleapp: URL as the only
// argument is handed over. Works before any QCoreApplication exists.
Result handOver(int argc, char **argv);
// Sends one URL to the waiting instance; false when none listens.
bool send(const QByteArray &url);
// Writes one line to the local socket at socketPath with plain POSIX calls, so it works before
// any event loop; false when nothing listens there or the line did not go out whole.
bool sendLine(const QString &socketPath, const QByteArray &line);
// The local socket of this user's waiting instance.
QString socketPath();

} // namespace UrlSchemeHandOver

// The receiving end: listens while a sign-in waits and emits every URL handed over.
class CallbackServer : public QObject {
    Q_OBJECT
public:
    explicit CallbackServer(QObject *parent = nullptr);
    ~CallbackServer() override;

    // Starts listening (replacing a stale socket of a crashed run); an error text or empty.
    QString listen();
    bool isListening() const;
    void close();

Q_SIGNALS:
    void urlReceived(const QUrl &url);

private:
    void accept();

    QLocalServer *m_server;
};
