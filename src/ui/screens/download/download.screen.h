#pragma once

#include <QStringList>
#include <QUrl>
#include <QWidget>

class DownloadAreaWidget;
class DownloadController;
class DownloadUploadProgressWidget;

// Where a person without local sites starts: download sites that already live on the
// service, or create one from a ZIP dropped anywhere on the screen or picked in a chooser.
class DownloadScreen : public QWidget {
    Q_OBJECT
public:
    explicit DownloadScreen(QWidget *parent = nullptr);

    DownloadController *controller() const { return m_controller; }
    DownloadAreaWidget *downloadArea() const { return m_downloadArea; }
    DownloadAreaWidget *dropArea() const { return m_dropArea; }
    DownloadUploadProgressWidget *progressBar() const { return m_progress; }

    // The local files of a drop, in order; other addresses (web links) are left out.
    static QStringList localFiles(const QList<QUrl> &urls);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    static DownloadController *sharedController();
    void showUpload();
    void openDownloadDialog();

    DownloadController *m_controller;
    DownloadAreaWidget *m_downloadArea;
    DownloadAreaWidget *m_dropArea;
    DownloadUploadProgressWidget *m_progress;
};
