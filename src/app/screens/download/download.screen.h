#pragma once

#include <QWidget>

// Where the sites of the account are downloaded; a placeholder until that screen lands.
class DownloadScreen : public QWidget {
    Q_OBJECT
public:
    explicit DownloadScreen(QWidget *parent = nullptr);
};
