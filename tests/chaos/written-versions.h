#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <random>

// Every content written during a run, by the user in the site folder or by another editor on
// the service, keyed by its MD5 (each content is unique). A version stays wanted until
// someone gives it up on purpose: edits over it or deletes it on the side where it was, or
// picks the other side's version in a dialog. Every wanted version must exist somewhere.
class WrittenVersions {
public:
    // A content nobody wrote before (mostly small, now and then large enough to make a
    // transfer take a while), recorded as written by who at path.
    QByteArray write(const QString &who, const QString &path, std::mt19937 &random);
    // Gives the version up; an unknown hash (not written in this run) is ignored.
    void giveUp(const QByteArray &hash);
    QList<QByteArray> wanted() const;
    int count() const { return int(m_versions.size()); }
    // "local css/a.css #12 (given up)" for failure messages.
    QString describe(const QByteArray &hash) const;

    static QByteArray hashOf(const QByteArray &content);

private:
    struct Version {
        QString who;
        QString path;
        int serial = 0;
        bool givenUp = false;
    };
    QHash<QByteArray, Version> m_versions;
    int m_serial = 0;
};
