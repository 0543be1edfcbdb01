// Glyphs of the tool bars and menus, and room for every bar of the main window.
#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QToolBar>

#include <memory>

#include "support/test_support.h"
#include "ui/dialogs/action_icons.h"
#include "ui/ui_test_support.h"
#include "ui/window/main_window.h"

using namespace tessarin;

namespace {

class ToolBarsTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::EnsureApplication();
        Main = std::make_unique<TMain>();
        Main->SetProgrammpfad(QString::fromStdString(Dir.Path().string() + "/"));
    }
    void TearDown() override { Main->close(); }
    void ShowAtWidth(int Width) {
        Main->resize(Width, 800);
        Main->show();
        QCoreApplication::processEvents();
    }
    test::TempDir Dir;
    std::unique_ptr<TMain> Main;
};

TEST_F(ToolBarsTest, EveryToolButtonHasAGlyphAndNoBarOverflows) {
    for (int width : {1280, 1600}) {
        SCOPED_TRACE(width);
        ShowAtWidth(width);
        test::ExpectToolButtonsHaveIcons(*Main);
        test::ExpectNoToolBarOverflow(*Main);
    }
}

TEST_F(ToolBarsTest, GenerateCommandShowsGlyphAndCaption) {
    ShowAtWidth(1280);
    QAction* create = Main->ActionByName("CreateHoles");
    ASSERT_NE(create, nullptr);
    QWidget* button = nullptr;
    for (QToolBar* bar : Main->findChildren<QToolBar*>())
        if (QWidget* w = bar->widgetForAction(create)) button = w;
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->isVisible());
    // Wider than a glyph alone: the caption is shown too.
    EXPECT_GT(button->width(), button->height() * 2);
}

TEST_F(ToolBarsTest, EveryActionWithARowGetsItsIconAndMenusShowThem) {
    int withIcon = 0;
    for (QAction* action : Main->findChildren<QAction*>()) {
        const TActionIcon* row = FindActionIcon(action->objectName());
        if (!row) continue;
        SCOPED_TRACE(action->objectName().toStdString());
        EXPECT_FALSE(action->icon().pixmap(16, 16).isNull());
        ++withIcon;
    }
    EXPECT_GT(withIcon, 0);
    // The bundled glyph stands in when the theme lacks one, and the program has its own icon.
    for (const char* fallback : {"document-open", "create-holes", "tessarin"}) {
        SCOPED_TRACE(fallback);
        EXPECT_FALSE(LoadIcon(nullptr, fallback).pixmap(32, 32).isNull());
    }
    EXPECT_FALSE(ApplicationIcon().pixmap(32, 32).isNull());
}

}  // namespace
