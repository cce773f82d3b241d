// What a player's resize costs its comment window once the panes are full, as they are after
// a while in a busy room: a pane lays all the lines it keeps out again at a new width, in one
// pass of the event loop (a resize of the main window or a layout change resizes every player
// of the grid; their comment windows follow one per pass).
//
//   QT_QPA_PLATFORM=offscreen bench/bench_commentpane [resizes, default 20]
#include "comments/CommentWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTextBrowser>

#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    const int resizes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;

    QWidget player;
    comments::CommentWindow window(&player);
    window.resize(480, 270);
    window.show();
    // More lines than a pane keeps, each as long as a busy room's comments.
    QStringList comments, translations;
    for (int i = 0; i < 5000; ++i) {
        comments << QStringLiteral("观众%1: 这是一条比较长的弹幕, 好看好看 %1").arg(i);
        translations << QStringLiteral("【同传】 a translated line of the talk, number %1").arg(i);
    }
    window.appendComments(comments);
    window.appendTranslations(translations);
    application.processEvents();

    std::vector<double> ms;
    for (int i = 0; i < resizes; ++i) {
        QElapsedTimer timer;
        timer.start();
        // As a player resizes its comment window: new size, newest lines in view.
        window.resize(i % 2 ? 480 : 360, i % 2 ? 270 : 200);
        window.scrollToEnd();
        application.processEvents();
        ms.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    std::printf("comment window with full panes (%d and %d paragraphs): resize median %.1f ms, "
                "longest %.1f ms\n",
                window.commentPane->document()->blockCount(),
                window.translationPane->document()->blockCount(), ms[ms.size() / 2], ms.back());
    return 0;
}
