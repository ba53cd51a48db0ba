/*
 * Tests path splitting, width fitting, default folders and label text by calling static helpers
 * and a few stand-alone widgets. A slot ending in _data fills a table, and Qt Test then runs the
 * slot of the same name once per row, where QFETCH reads the columns back by name. The slots share
 * no members, so they can run singly and in whatever order.
 */
#include "core/feedback/folder.service.h"
#include "core/screens/local-folder/local-folder.controller.h"
#include "test-environment.h"
#include "ui/controls/text/text-label.widget.h"
#include "ui/screens/local-folder/local-folder-breadcrumb.widget.h"

#include <QApplication>
#include <QTest>

// The rules of the first-run screens that need no running app: breadcrumbs, their fitting
// into the bar, the default folder, and labels that show names as written.
class FirstScreensTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void breadcrumbs_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("breadcrumbs");
        QTest::addColumn<QString>("joined");
        QTest::newRow("three below the root drop it")
            << "/Users/me/Sites" << QStringList {"Users", "me", "Sites"} << "Users/me/Sites";
        // The root stays while at most two names follow it. /Users/me gives three items, and a
        // third name, as in the row above, pushes the root out.
        QTest::newRow("two below the root keep it") << "/Users/me" << QStringList {"/", "Users", "me"} << "/Users/me";
        QTest::newRow("the root alone") << "/" << QStringList {"/"} << "/";
        QTest::newRow("trailing slash") << "/Users/me/" << QStringList {"/", "Users", "me"} << "/Users/me";
        QTest::newRow("deep") << "/a/b/c/d" << QStringList {"a", "b", "c", "d"} << "a/b/c/d";
        // Two names as well, but no root: it comes from the leading slash, not from the count.
        QTest::newRow("relative") << "Sites/blog" << QStringList {"Sites", "blog"} << "Sites/blog";
        QTest::newRow("empty") << "" << QStringList {} << "";
    }
    void breadcrumbs()
    {
        QFETCH(QString, path);
        QFETCH(QStringList, breadcrumbs);
        QFETCH(QString, joined);
        QCOMPARE(LocalFolderController::breadcrumbsOf(path), breadcrumbs);
        // Joins the expected list, not the result above, so a wrong split cannot hide a wrong
        // join. A leading "/" must not be doubled: "/", "Users", "me" gives /Users/me.
        QCOMPARE(LocalFolderController::joinComponents(breadcrumbs), joined);
    }

    // Every character measures 10: "/" 10, "Users" 50, "me" 20, "Projects" 80, "Sites" 50,
    // "..." 30. The line starts at 10 + 50 + 48 = 108; Users brings it to 182 (needs 236
    // with the ellipsis), me to 226 (280), Projects to 330 (384).
    void fitting_data()
    {
        QTest::addColumn<QStringList>("components");
        QTest::addColumn<int>("width");
        QTest::addColumn<QStringList>("shown");
        const QStringList path {"/", "Users", "me", "Projects", "Sites"};
        QTest::newRow("wide") << path << 1000 << path;
        // A further item costs its width plus 24, and room for the ellipsis (30 + 24) is kept even
        // when nothing is left out. The whole path therefore needs 330 + 54 = 384.
        QTest::newRow("exactly enough") << path << 384 << path;
        QTest::newRow("one short") << path << 383 << QStringList {"/", "Users", "me", "...", "Sites"};
        QTest::newRow("me exactly") << path << 280 << QStringList {"/", "Users", "me", "...", "Sites"};
        QTest::newRow("me one short") << path << 279 << QStringList {"/", "Users", "...", "Sites"};
        QTest::newRow("no middle fits") << path << 235 << QStringList {"/", "...", "Sites"};
        // The first and last items stay even when they are wider than the bar.
        QTest::newRow("nothing fits") << path << 0 << QStringList {"/", "...", "Sites"};
        // With no middle item there is nothing to replace, so no ellipsis appears.
        QTest::newRow("two components") << QStringList {"Users", "me"} << 0 << QStringList {"Users", "me"};
        QTest::newRow("one component") << QStringList {"/"} << 0 << QStringList {"/"};
        QTest::newRow("none") << QStringList {} << 100 << QStringList {};
    }
    void fitting()
    {
        QFETCH(QStringList, components);
        QFETCH(int, width);
        QFETCH(QStringList, shown);
        // A fixed width per character keeps the limits in the table independent of fonts.
        const auto measure = [](const QString &text) { return qreal(text.size() * 10); };
        QCOMPARE(LocalFolderBreadcrumbWidget::fit(components, measure, width), shown);
    }

    // The bar measures with its own font and its own width.
    void barFitsItsWidth()
    {
        LocalFolderBreadcrumbWidget bar;
        const QStringList path {"Users", "someone", "Documents", "Projects", "Websites", "client-sites", "blog"};
        bar.setBreadcrumbs(path);
        bar.resize(2000, 40);
        QCOMPARE(bar.shownItems(), path);
        bar.resize(382, 40);
        const QStringList narrow = bar.shownItems();
        // How many middle items survive depends on the font, so just the ellipsis and both ends
        // are checked.
        QVERIFY(narrow.contains("..."));
        QCOMPARE(narrow.first(), path.first());
        QCOMPARE(narrow.last(), path.last());
    }

    void defaultFolder()
    {
        // Four steps up from the executable: MacOS, Contents, the bundle, then the folder that
        // holds it.
        QCOMPARE(FolderService::bundleParentFolder("/Applications/Some.app/Contents/MacOS/Some"),
            QStringLiteral("/Applications"));
        QCOMPARE(
            FolderService::executableParentFolder("/opt/vantle/bin/Vantle_Zed_Edor"), QStringLiteral("/opt/vantle"));
        // The second step up from a program in the root stays at "/".
        QCOMPARE(FolderService::executableParentFolder("/Vantle_Zed_Edor"), QStringLiteral("/"));
    }

    // A site or folder named like markup is shown as written.
    void labelsShowPlainText()
    {
        TextLabelWidget plain(QStringLiteral("<b>my-site</b>"));
        QCOMPARE(plain.textFormat(), Qt::PlainText);
        QCOMPARE(plain.text(), QStringLiteral("<b>my-site</b>"));

        // With a line height set, text() returns the name with its angle brackets escaped, so the
        // tags still read as letters.
        TextLabelWidget spaced(QStringLiteral("<i>a</i>"), TextStyle().withLineHeight(1.4));
        QVERIFY(spaced.text().contains("&lt;i&gt;a&lt;/i&gt;"));

        TextLabelWidget rich(QStringLiteral("<a href=\"x\">link</a>"));
        rich.setTextFormat(Qt::RichText);
        QCOMPARE(rich.textFormat(), Qt::RichText);
        QVERIFY(rich.text().contains("<a "));
    }
};

VANTLE_TEST_MAIN_WITH(QApplication, FirstScreensTest)
#include "first-screens.test.moc"
