#pragma once

#include <QByteArray>
#include <QFile>
#include <QIODevice>
#include <QList>
#include <QString>
#include <memory>

// A multipart/form-data body streamed from disk. Each file is opened when the upload reaches
// its part and closed when it leaves it, so a body of any number of files holds at most one
// open at a time (an app's descriptor limit can be as low as 256).
class MultipartBody : public QIODevice {
    Q_OBJECT
public:
    explicit MultipartBody(QObject *parent = nullptr);
    ~MultipartBody() override;

    void addText(const QString &name, const QString &value);
    // The file must be readable now; its length is taken now and must not change.
    void addFile(const QString &name, const QString &localPath);
    // Ends the body; call once, after the last part.
    void finish();

    // "multipart/form-data; boundary=…"
    QByteArray contentType() const;

    bool isSequential() const override { return false; }
    qint64 size() const override { return m_size; }
    bool seek(qint64 position) override;
    bool atEnd() const override { return pos() >= m_size; }

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    struct Segment {
        qint64 offset = 0;
        qint64 size = 0;
        QByteArray bytes; // a header, a text value or a boundary
        QString filePath; // or the content of this file
    };

    void append(Segment segment);
    qint64 readFile(const Segment &segment, qint64 from, char *data, qint64 maxSize);

    QByteArray m_boundary;
    QList<Segment> m_segments;
    qint64 m_size = 0;
    std::unique_ptr<QFile> m_open; // the file being read, if any
};
