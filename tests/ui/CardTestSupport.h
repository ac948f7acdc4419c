#pragma once

#include "EditorTestSupport.h"
#include "QuickTestSupport.h"

#include <gtest/gtest.h>

namespace korvani::test {

// One card of the window alone, over a real editor state on scripted panels.
class CardTest : public ::testing::Test {
protected:
    void show(const char* card, int width, int height)
    {
        engine = editorEngine(editor.view.get());
        scene = showQml(QByteArray("import Korvani.Ui\n") + card + " { width: " + QByteArray::number(width) +
                            "; height: " + QByteArray::number(height) + " }",
                        width + 20, height + 20, *engine);
        ASSERT_TRUE(scene.root);
    }
    void TearDown() override { scene = {}; }

    QQuickItem* item(const char* name) { return findItem(scene.root, QString::fromLatin1(name)); }
    QString text(const char* name) { return item(name)->property("text").toString(); }
    ContentView& state() { return *editor.view; }

    Editor editor;
    std::unique_ptr<QQmlEngine> engine;  // one per test: each has its own editor state
    QuickScene scene;
};

} // namespace korvani::test
