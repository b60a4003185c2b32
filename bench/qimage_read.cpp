// Reads one picture with Qt's QImageReader and exits: the Qt side of bench/open_formats.py,
// which runs it as a whole process beside corvale-render and netpbm's converters.
//
// Usage: bench_qimage_read FILE
// Exit status 0 when the picture was read, 1 otherwise (the reason on standard error).

#include <QImage>
#include <QImageReader>
#include <QString>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bench_qimage_read FILE\n");
    return 2;
  }
  // Qt refuses pictures above 256 MiB by default; the benchmark reads up to 200 megapixels.
  QImageReader::setAllocationLimit(0);
  QImageReader reader(QString::fromLocal8Bit(argv[1]));
  const QImage image = reader.read();
  if (image.isNull()) {
    std::fprintf(stderr, "%s: %s\n", argv[1], reader.errorString().toLocal8Bit().constData());
    return 1;
  }
  return 0;
}
