// The toolkit's floor for bench/window.sh: a bare Qt Widgets window that only draws lines of text,
// black on white, as a page shows them; no document is read. Built by the bench itself:
//   c++ -O2 -fPIC bench/bare_window.cpp $(pkg-config --cflags --libs Qt6Widgets) -o bare_window
#include <QApplication>
#include <QPainter>
#include <QWidget>

namespace {

class Page : public QWidget {
 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    p.setPen(Qt::black);
    const int step = fontMetrics().height() + 4;
    for (int y = 60, line = 1; y < height() - 40; y += step, ++line)
      p.drawText(80, y, QStringLiteral("Line %1 of a page drawn by a bare window: the toolkit and nothing else.").arg(line));
  }
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  Page page;
  page.resize(1200, 900);
  page.show();
  return app.exec();
}
