#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <memory>
#include <optional>

// The observable "chosen for download" mark of one website record. Views and
// controllers connect to valueChanged; the flag is written only when it changes.
class SiteSelectionFlag : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool value READ value WRITE setValue NOTIFY valueChanged)
public:
    bool value() const { return m_value; }
    void setValue(bool value);
    void toggle() { setValue(!m_value); }

Q_SIGNALS:
    void valueChanged(bool value);

private:
    bool m_value = false;
};

// One hosted website as stored on this computer. A value: every field but the
// selection flag is fixed at construction, and a changed website is a new record
// made with copyWith. Copies of one SiteModel object share its selection flag;
// every newly made record (constructor, fromJson, fromApiJson, copyWith) gets its own,
// starting false.
class SiteModel {
public:
    // All fields by name: SiteModel({.id = 1, .pid = "abc", …}).
    struct Fields {
        qint64 id = 0;
        QString pid {};
        QString slug {};
        QString title {};
        QString url {};
        QString fullUrl {};
        double size = 0.0;
        std::optional<QString> favicon {};
        std::optional<QString> formNotificationEmail {};
        QDateTime createdAt {};
        QDateTime updatedAt {};
        std::optional<QDateTime> deletedAt {};
        std::optional<QString> localPath {};
        bool isDownloaded = false;
        std::optional<QDateTime> lastSyncAt {};
        int sort = 0;
    };

    // The fields copyWith may replace; an absent one keeps the old value.
    struct Changes {
        std::optional<QString> pid {};
        std::optional<QString> slug {};
        std::optional<QString> title {};
        std::optional<QString> url {};
        std::optional<QString> fullUrl {};
        std::optional<QDateTime> updatedAt {};
        std::optional<QString> localPath {};
        std::optional<bool> isDownloaded {};
        std::optional<QDateTime> lastSyncAt {};
    };

    explicit SiteModel(Fields fields);

    qint64 id() const { return m_fields.id; }
    const QString &pid() const { return m_fields.pid; }
    const QString &slug() const { return m_fields.slug; }
    const QString &title() const { return m_fields.title; }
    const QString &url() const { return m_fields.url; }
    const QString &fullUrl() const { return m_fields.fullUrl; }
    double size() const { return m_fields.size; }
    const std::optional<QString> &favicon() const { return m_fields.favicon; }
    const std::optional<QString> &formNotificationEmail() const { return m_fields.formNotificationEmail; }
    const QDateTime &createdAt() const { return m_fields.createdAt; }
    const QDateTime &updatedAt() const { return m_fields.updatedAt; }
    const std::optional<QDateTime> &deletedAt() const { return m_fields.deletedAt; }
    const std::optional<QString> &localPath() const { return m_fields.localPath; }
    bool isDownloaded() const { return m_fields.isDownloaded; }
    const std::optional<QDateTime> &lastSyncAt() const { return m_fields.lastSyncAt; }
    int sort() const { return m_fields.sort; }
    const Fields &fields() const { return m_fields; }

    // The observable selection flag of this record (never null).
    SiteSelectionFlag *isSelected() const { return m_isSelected.get(); }

    // The database row form: the sixteen column names as keys.
    QVariantMap toJson() const;
    // Reads the database row form; throws an AppException naming the column it cannot read.
    static SiteModel fromJson(const QVariantMap &row);
    // Reads a website record of the service; keys other than the service's own are ignored,
    // so the result has no local path, is not downloaded, never synced, sort 0. A slug that
    // cannot be one plain file name (PathGuard::isPlainName) is left empty.
    static SiteModel fromApiJson(const QJsonObject &json);
    static SiteModel fromApiJson(const QVariantMap &json);

    SiteModel copyWith(const Changes &changes) const;

    // Multi-line diagnostic text: "SiteModel {\n  id: 1,\n  …\n}".
    QString toString() const;

private:
    Fields m_fields;
    std::shared_ptr<SiteSelectionFlag> m_isSelected;
};
