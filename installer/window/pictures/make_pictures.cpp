// make-installer-pictures: draws the installer window's pictures (indicator, link buttons,
// logos, separators, banners) as .bmp files under the given Resources folder.
// Usage: make-installer-pictures RESOURCES_DIR

#include <QColor>
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QString>
#include <QtMath>

#include <cstdio>

namespace {

// Paints every picture in memory as a QImage and writes it out as BMP. The drawing functions share
// Canvas for the background and, where there is text, Font; Save alone touches the disk. The main
// function makes the two folders, then draws and saves the pictures one by one, going on after a
// failed write and reporting it in the exit code. The application object must exist before the
// first text is drawn.
const QColor kBrand(0x1f, 0x5f, 0xa8);
const QColor kAccent(0xf0, 0x8a, 0x24);

QImage Canvas(int w, int h, QColor fill = Qt::white) {
  QImage image(w, h, QImage::Format_RGB32);
  // A new QImage holds uninitialised memory, so it is filled before anything is painted; RGB32 has
  // no transparency to fall back on.
  image.fill(fill);
  return image;
}

QFont Font(int pixels, bool bold = false) {
  QFont font("DejaVu Sans");
  // Pixels and not points, so the text keeps its size in the fixed canvases whatever the screen
  // resolution.
  font.setPixelSize(pixels);
  font.setBold(bold);
  return font;
}

bool Save(const QImage& image, const QString& path) {
  if (image.save(path, "BMP")) return true;
  std::fprintf(stderr, "make-installer-pictures: cannot write %s\n", qPrintable(path));
  return false;
}

// Eight dots on a circle; frame n lights the dots n-1 .. n+1 so the four frames turn.
QImage Spinner(int frame) {
  QImage image = Canvas(64, 64);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  for (int i = 0; i < 8; ++i) {
    double angle = i * M_PI / 4;
    // Place of dot i within the lit run, 0 to 7. Frame 1 lights dots 0, 1, 2 and frame 2 lights 2,
    // 3, 4, a quarter turn on. Adding 8 keeps the remainder from going negative: in frame 4 dot 0
    // gives 0 - 6 + 8 = 2 and is lit after 6 and 7.
    int lit = (i - (frame - 1) * 2 + 8) % 8;
    // The three lit dots use factors 100, 140 and 180: the first has the plain colour and the
    // others get paler.
    p.setBrush(lit < 3 ? kBrand.lighter(100 + lit * 40) : QColor(0xd0, 0xd6, 0xde));
    p.drawEllipse(QPointF(32 + 22 * std::cos(angle), 32 + 22 * std::sin(angle)), 6, 6);
  }
  return image;
}

QImage CheckMark() {
  QImage image = Canvas(64, 64);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x2e, 0xa0, 0x43));
  // Leaves a margin of 4 pixels, the same as the spinner's dots, which reach 22 + 6 = 28 from the
  // centre at 32.
  p.drawEllipse(QRectF(4, 4, 56, 56));
  QPen pen(Qt::white, 7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(pen);
  QPainterPath tick;
  tick.moveTo(18, 33);
  tick.lineTo(28, 43);
  tick.lineTo(46, 22);
  // The green brush is still set and fills the inside of the path too, but that lies within the
  // green circle and does not show.
  p.drawPath(tick);
  return image;
}

QImage LinkButton(int w, int h, const QString& text, bool down) {
  QImage image = Canvas(w, h);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(kBrand, 1));
  p.setBrush(down ? kAccent : kBrand);
  // A pen 1 pixel wide is centred on the line, so the half-pixel offset makes the outline cover
  // whole pixels and end exactly at the canvas edge.
  p.drawRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), 6, 6);
  p.setPen(Qt::white);
  p.setFont(Font(13, true));
  p.drawText(QRect(0, 0, w, h), Qt::AlignCenter, text);
  return image;
}

QImage Text(int w, int h, const QString& text, int pixels, QColor color, bool bold) {
  QImage image = Canvas(w, h);
  QPainter p(&image);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.setPen(color);
  p.setFont(Font(pixels, bold));
  p.drawText(QRect(0, 0, w, h), Qt::AlignLeft | Qt::AlignVCenter, text);
  return image;
}

QImage Logo(int w, int h, int pixels) {
  QImage image = Canvas(w, h);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(kAccent);
  p.drawEllipse(QRectF(2, 2, h - 4, h - 4));
  p.setBrush(Qt::white);
  // A white hole in the middle of the disc turns it into a ring: 0.3 + 0.4 / 2 is half of h. The
  // text then starts at h + 4, which is 60 for a height of 56.
  p.drawEllipse(QRectF(h * 0.3, h * 0.3, h * 0.4, h * 0.4));
  p.setPen(kBrand);
  p.setFont(Font(pixels, true));
  p.drawText(QRect(h + 4, 0, w - h - 4, h), Qt::AlignLeft | Qt::AlignVCenter, "Orvel");
  return image;
}

QImage Stick(int w, int h) {
  QImage image = Canvas(w, h);
  QPainter p(&image);
  p.setPen(QPen(QColor(0xb8, 0xc0, 0xcc), 2));
  p.drawLine(w / 2, 3, w / 2, h - 4);
  return image;
}

QImage Banner(int number, bool hover) {
  QImage image = Canvas(152, 250);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  // Odd numbers get the brand colour, even ones green.
  QColor top = number % 2 ? kBrand : QColor(0x3b, 0x7d, 0x3a);
  QLinearGradient g(0, 0, 0, 250);
  g.setColorAt(0, hover ? top.lighter(140) : top);
  g.setColorAt(1, hover ? kAccent.lighter(120) : top.darker(150));
  p.fillRect(image.rect(), g);
  p.setPen(Qt::white);
  p.setFont(Font(22, true));
  p.drawText(QRect(0, 40, 152, 40), Qt::AlignCenter, "Orvel");
  p.setFont(Font(14));
  const char* lines[] = {"Сканер в кармане", "Облако для склада", "Инвентаризация"};
  // Numbers start at 1, hence the - 1; the remainder starts the three texts over for a fourth
  // banner.
  p.drawText(QRect(8, 90, 136, 80), Qt::AlignCenter | Qt::TextWordWrap,
             QString::fromUtf8(lines[(number - 1) % 3]));
  p.setFont(Font(40, true));
  p.drawText(QRect(0, 170, 152, 60), Qt::AlignCenter, QString::number(number));
  if (hover) {
    p.setPen(QPen(Qt::white, 3));
    // The pen is 3 wide, so an inset of 1.5 puts the frame's outer edge on the border of the
    // canvas: 1.5 + 149 + 1.5 = 152.
    p.drawRect(QRectF(1.5, 1.5, 149, 247));
  }
  return image;
}

}  // namespace

int main(int argc, char** argv) {
  // Answered before any Qt application is created, on standard output with code 0; a wrong number
  // of arguments goes to standard error with 64.
  if (argc == 2 && (QString(argv[1]) == "--help" || QString(argv[1]) == "-h")) {
    std::puts("Usage: make-installer-pictures RESOURCES_DIR\n"
              "Writes Picture/*.bmp and Banner/*.bmp (three banners) under RESOURCES_DIR.");
    return 0;
  }
  if (argc != 2) {
    std::fputs("Usage: make-installer-pictures RESOURCES_DIR\n", stderr);
    return 64;
  }
  // Text needs the font database; no display is needed.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // The platform is chosen in this constructor, so the variable has to be set before it.
  QGuiApplication app(argc, argv);
  QDir resources(QString::fromLocal8Bit(argv[1]));
  // mkpath also succeeds when the folder exists, so the tool can be run again over its earlier
  // output.
  if (!resources.mkpath("Picture") || !resources.mkpath("Banner")) {
    std::fprintf(stderr, "make-installer-pictures: cannot make folders under %s\n", argv[1]);
    return 1;
  }
  QString pic = resources.filePath("Picture") + "/";
  QString ban = resources.filePath("Banner") + "/";
  bool ok = Save(CheckMark(), pic + "SignCheck64.bmp");
  // &= always evaluates its right side, so one failed write does not keep the later pictures from
  // being drawn; && would skip them.
  for (int i = 1; i <= 4; ++i) ok &= Save(Spinner(i), pic + QString("spinner%1.bmp").arg(i));
  // The name goes into the file name and the text onto the button; the width is in pixels, with a
  // height of 28 for all.
  struct Link { const char* name; int width; const char* text; };
  const Link links[] = {{"Support", 106, "Поддержка"}, {"1C", 131, "Orvel для 1С"}, {"Question", 137, "Задать вопрос"}};
  for (const Link& l : links) {
    QString text = QString::fromUtf8(l.text);
    ok &= Save(LinkButton(l.width, 28, text, false), pic + "main_buttons_up_500x420_" + l.name + ".bmp");
    ok &= Save(LinkButton(l.width, 28, text, true), pic + "main_buttons_down_500x420_" + l.name + ".bmp");
  }
  ok &= Save(Logo(191, 56, 34), pic + "Logo.bmp");
  ok &= Save(Text(240, 41, QString::fromUtf8("Установка на ТСД"), 21, kBrand, true), pic + "LogoText.bmp");
  ok &= Save(Logo(144, 24, 16), pic + "Logo2.bmp");
  ok &= Save(Text(239, 17, QString::fromUtf8("Мобильный учёт для вашего склада"), 12, Qt::darkGray, false),
             pic + "Logo2Text.bmp");
  ok &= Save(Stick(18, 38), pic + "stick.bmp");
  ok &= Save(Stick(18, 49), pic + "stick3.bmp");
  ok &= Save(Text(129, 28, "8 800 000-00-00", 14, kBrand, true), pic + "Phone.bmp");
  for (int i = 1; i <= 3; ++i) {
    ok &= Save(Banner(i, false), ban + QString("banner%1.bmp").arg(i));
    ok &= Save(Banner(i, true), ban + QString("banner%1_hover.bmp").arg(i));
  }
  return ok ? 0 : 1;
}
