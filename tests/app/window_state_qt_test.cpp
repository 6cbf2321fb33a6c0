/*
 * Tests how a window's geometry is kept in the application settings, from plain rectangle
 * arithmetic on made-up screens, through saving, checking and restoring real widgets, to a mixin
 * that does both for a dialog. The arithmetic tests stand alone, while the fixture's tests share
 * one settings store that is emptied before each of them, so no key carries over. Restores are
 * judged by the widget's geometry or size, and saves mostly by comparing the stored bytes with the
 * widget's own saveGeometry().
 */
#include "app/window_state_qt.h"

#include <gtest/gtest.h>

#include <QDataStream>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QGuiApplication>
#include <QScreen>
#include <utility>
#include <vector>

#include "app/qt_test_support.h"

namespace laminode {
namespace {

// A rectangle 1920 wide from x = 0 ends at pixel 1919, so (1919, 1039) is still inside the
// primary, while (2500, 1024) is one row past the secondary, whose rows run from 0 to 1023.
TEST(PointInAny, AvailableAreasWithEdgesIncluded) {
    // A primary screen with a task bar at its foot, and a second screen to its right.
    const std::vector<QRect> areas = {QRect(0, 0, 1920, 1040), QRect(1920, 0, 1280, 1024)};
    const struct {
        const char* name;
        QPoint point;
        bool visible;
    } cases[] = {
        {"inside the primary", {959, 519}, true},
        {"on the secondary", {2500, 500}, true},
        {"top-left corner", {0, 0}, true},
        {"last pixel of the primary", {1919, 1039}, true},
        {"in the task bar", {959, 1060}, false},
        {"left of every screen", {-1, 10}, false},
        {"below the secondary", {2500, 1024}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(_point_in_any(c.point, areas), c.visible);
    }
    // With no areas at all, not even the origin counts as visible.
    EXPECT_FALSE(_point_in_any({0, 0}, {}));
}

TEST(RecentredPosition, CentresOnThePrimaryArea) {
    EXPECT_EQ(_recentred_position(QRect(0, 0, 1920, 1040), QRect(0, 0, 800, 600)),
              QPoint(560, 220));
    // The expected corner is the area's centre pixel less the window's, each rounded down as
    // QRect::center() does: x is (100 + 900) / 2 - 199 / 2 = 500 - 99 = 401. Halving the spare
    // width would give 100 + 601 / 2 = 400, so the odd sizes tell the two methods apart.
    EXPECT_EQ(_recentred_position(QRect(100, 50, 801, 601), QRect(0, 0, 200, 100)),
              QPoint(401, 301));
}

class WindowState : public ::testing::Test {
  protected:
    // Widgets cannot be built without a QApplication, so test_app() comes first. The cleared store
    // is also what makes a window built with a key a first run.
    void SetUp() override {
        test_app();
        app_settings()->clear();
    }
};

TEST_F(WindowState, PointsOnTheToolkitsScreens) {
    const QRect primary = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(point_is_visible(primary.center()));
    EXPECT_TRUE(point_is_visible(primary.bottomRight()));
    EXPECT_FALSE(point_is_visible(primary.bottomRight() + QPoint(100000, 100000)));
}

TEST_F(WindowState, RestoreWithoutUsableValueLeavesTheWindow) {
    // QVariant converts text and numbers to byte arrays on request, so these values can yield
    // bytes that are no geometry, unlike the key that was never set.
    app_settings()->setValue("as_text", QString("not geometry"));
    app_settings()->setValue("as_number", 42);
    app_settings()->setValue("as_bad_bytes", QByteArray("xyz"));
    for (const char* key : {"nothing_here", "as_text", "as_number", "as_bad_bytes"}) {
        SCOPED_TRACE(key);
        QWidget w;
        w.setGeometry(30, 40, 200, 100);
        EXPECT_FALSE(restore_geometry(w, key));
        // A refused restore must not move or resize the widget, since the caller's own default has
        // to stand.
        EXPECT_EQ(w.geometry(), QRect(30, 40, 200, 100));
    }
}

TEST_F(WindowState, SavedGeometryComesBack) {
    QWidget first;
    first.setGeometry(50, 60, 320, 240);
    save_geometry(first, "plot_geometry");
    EXPECT_EQ(app_settings()->value("plot_geometry").toByteArray(), first.saveGeometry());
    QWidget second;
    EXPECT_TRUE(restore_geometry(second, "plot_geometry"));
    EXPECT_EQ(second.geometry(), QRect(50, 60, 320, 240));
}

TEST_F(WindowState, RestoredWindowEndsOnAScreen) {
    QWidget far;
    far.setGeometry(20000, 20000, 300, 200);
    save_geometry(far, "cv_plot_geometry");
    QWidget w;
    EXPECT_TRUE(restore_geometry(w, "cv_plot_geometry"));
    EXPECT_TRUE(_geometry_is_visible(w));
    // Bringing the window back to a screen may change its position but not its size.
    EXPECT_EQ(w.size(), QSize(300, 200));
}

// Geometry bytes laid out as QWidget::saveGeometry writes them, with the rectangles given.
QByteArray geometry_bytes(const QRect& frame, const QRect& normal, const QRect& client,
                          quint16 major = 3) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_4_0);
    // The integer types fix the layout: 4 bytes of magic number and two 2-byte version numbers
    // make an 8-byte header, and two rectangles of 16 bytes each bring it to 40. Version 3 adds a
    // tail that ends with the client rectangle.
    out << quint32(0x1D9D0CB) << major << quint16(0) << frame << normal;
    if (major >= 3) out << qint32(0) << quint8(0) << quint8(0) << qint32(1920) << client;
    return bytes;
}

// A valid header with nothing but zeros behind it reads as 1 x 1 windows at the origin.
QByteArray zeroed_geometry() {
    QWidget w;
    w.setGeometry(50, 60, 320, 240);
    QByteArray bytes = w.saveGeometry();
    // The loop starts behind the 8-byte header, so the magic number and version stay valid. QRect
    // stores its right and bottom edges inclusively, so edges of 0 and 0 give a width of 0 - 0 + 1
    // = 1.
    for (qsizetype i = 8; i < bytes.size(); ++i) bytes[i] = 0;
    return bytes;
}

TEST_F(WindowState, GeometryBytesAreUsableOnlyWhenCompleteSaneAndNotBelowTheMinimum) {
    const QRect good(50, 60, 320, 240), frame(49, 40, 322, 261);
    QWidget saved;
    saved.setGeometry(good);
    // Forty bytes hold the header and both rectangles, which is complete for version 2 but cut
    // short for version 3. The minimum is inclusive: 200 x 40 passes, 199 x 240 fails on its width
    // alone.
    const struct {
        const char* name;
        QByteArray bytes;
        bool usable;
    } cases[] = {
        {"as saved", saved.saveGeometry(), true},
        {"version 2, without the client rectangle", geometry_bytes(frame, good, {}, 2), true},
        {"exactly the minimum", geometry_bytes(frame, QRect(0, 0, 200, 40), QRect(0, 0, 200, 40)),
         true},
        {"zeros behind the header", zeroed_geometry(), false},
        {"the header alone", zeroed_geometry().left(8), false},
        {"cut short", saved.saveGeometry().left(40), false},
        {"below the minimum", geometry_bytes(frame, QRect(0, 0, 199, 240), good), false},
        {"no extent", geometry_bytes(frame, QRect(10, 10, 0, 0), good), false},
        {"larger than any screen", geometry_bytes(frame, QRect(0, 0, 1 << 20, 500), good),
         false},
        {"far beyond any screen", geometry_bytes(frame, QRect(1 << 24, 0, 320, 240), good),
         false},
        {"a garbage client rectangle", geometry_bytes(frame, good, QRect(5, 5, -40, 8)), false},
        {"an unknown version", geometry_bytes(frame, good, good, 4), false},
        {"another magic number", QByteArray::fromHex("01d9d0cc") + saved.saveGeometry().mid(4),
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(_geometry_bytes_usable(c.bytes, QSize(200, 40)), c.usable);
    }
}

// A dialog whose own close handler refuses to close.
class RefusingDialog : public QDialog {
  protected:
    // Ignoring the event makes close() return false and keeps the dialog open. The mixin derives
    // from this class, so its handling comes before this refusal.
    void closeEvent(QCloseEvent* event) override { event->ignore(); }
};

template <class Base>
class Host : public PersistentGeometryMixin<Base> {
  public:
    explicit Host(std::optional<QString> key) {
        // The key has to be set before the restore that reads it. The default size applies only
        // when that restore reports failure, so it never overrides a restored one.
        this->geometry_settings_key = std::move(key);
        if (!this->restore_persistent_geometry()) this->resize(640, 480);
    }
};

// Result windows restore before their contents exist, as this host does.
TEST_F(WindowState, ADamagedStoreOpensTheWindowAtItsDefaultSize) {
    app_settings()->setValue("vurazez_results_geometry", zeroed_geometry());
    Host<QDialog> damaged(QString("vurazez_results_geometry"));
    // The layout comes after the restore, and showing the window lets its minimum size enlarge a
    // window that is too small. The size is therefore checked after show(), where a restored 1 x 1
    // would appear as the label's size and not as 640 x 480.
    auto* layout = new QVBoxLayout(&damaged);
    layout->addWidget(new QLabel("Contents that need some room to be read at all"));
    damaged.show();
    EXPECT_EQ(damaged.size(), QSize(640, 480));

    // What the window saves from then on comes back as usual, small as it may be.
    damaged.setGeometry(70, 80, 400, 180);
    save_geometry(damaged, "vurazez_results_geometry");
    Host<QDialog> next(QString("vurazez_results_geometry"));
    EXPECT_EQ(next.size(), QSize(400, 180));
}

TEST_F(WindowState, MixinSavesOnCloseBeforeTheDialogDecides) {
    Host<RefusingDialog> refusing(QString("vurazez_results_geometry"));
    EXPECT_EQ(refusing.size(), QSize(640, 480));  // first run: the host's default size
    refusing.setGeometry(70, 80, 500, 300);
    refusing.show();
    EXPECT_FALSE(refusing.close());
    // The refused close has still stored the geometry, so saving does not depend on the dialog's
    // answer.
    EXPECT_EQ(app_settings()->value("vurazez_results_geometry").toByteArray(),
              refusing.saveGeometry());

    Host<QDialog> next(QString("vurazez_results_geometry"));
    EXPECT_EQ(next.size(), QSize(500, 300));
}

// Escape, accept and reject end a dialog without a close event.
TEST_F(WindowState, MixinSavesWhenADialogEndsWithoutACloseEvent) {
    // QDialog's accept() and reject() both go through the virtual done(), so calls made by way of
    // a QDialog& still reach an override of it.
    const std::vector<std::pair<const char*, void (*)(QDialog&)>> endings = {
        {"accept", [](QDialog& d) { d.accept(); }},
        {"reject", [](QDialog& d) { d.reject(); }},
        {"done", [](QDialog& d) { d.done(7); }},
    };
    for (const auto& [name, end] : endings) {
        SCOPED_TRACE(name);
        // Every round uses the same geometry, so a value left by the round before would hide a
        // missing save.
        app_settings()->remove("cv_plot_geometry");
        Host<QDialog> host(QString("cv_plot_geometry"));
        host.setGeometry(40, 50, 420, 310);
        host.show();
        end(host);
        EXPECT_FALSE(host.isVisible());
        EXPECT_EQ(app_settings()->value("cv_plot_geometry").toByteArray(), host.saveGeometry());
    }
}

TEST_F(WindowState, MixinWithoutKeyNeitherReadsNorWrites) {
    // An absent key and a present but empty one must both switch persistence off.
    for (const std::optional<QString>& key : {std::optional<QString>(), std::optional(QString())}) {
        Host<QDialog> host(key);
        EXPECT_EQ(host.size(), QSize(640, 480));
        host.show();
        EXPECT_TRUE(host.close());
        EXPECT_TRUE(app_settings()->allKeys().isEmpty());
    }
}

TEST_F(WindowState, WindowsSharingAKeyLastCloseWins) {
    Host<QDialog> a(QString("cv_results_geometry"));
    Host<QDialog> b(QString("cv_results_geometry"));
    a.setGeometry(10, 10, 400, 300);
    b.setGeometry(20, 20, 450, 350);
    a.show();
    b.show();
    // Both windows were built before anything was stored. The second close replaces the whole
    // value, so a's 400 x 300 remains and b's 450 x 350 is gone.
    b.close();
    a.close();
    EXPECT_EQ(app_settings()->value("cv_results_geometry").toByteArray(), a.saveGeometry());
}

}  // namespace
}  // namespace laminode
