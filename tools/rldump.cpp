// rldump: prints the records of fast-trace files as text, oldest first.
//
//   rldump [-d] FILE...
//
// One line per record: sequence number, time, level, module:line and the
// record's text with its values. -d lists the message descriptors first.
#include <cstdio>
#include <cstring>
#include <string>

#include "Rapilog/Reader.h"

namespace {

void dump(const Rapilog::FileImage& img, bool descriptors) {
  std::printf("# pid %u, label \"%s\", tag %d, opened %.6f, %zu descriptors", img.pid(),
              img.label().c_str(), img.tag(), img.openTime(), img.descriptors().size());
  if (img.descriptorsRefused()) std::printf(" (%u refused)", img.descriptorsRefused());
  std::printf("\n");
  if (descriptors) {
    for (const Rapilog::Descriptor& d : img.descriptors()) {
      std::printf("# %u %s:%u \"%s\" %s\n", d.id, d.module.c_str(), d.line, d.typeLetters.c_str(),
                  d.text.c_str());
    }
  }
  for (const Rapilog::Record& r : img.records()) {
    const Rapilog::Descriptor* d = img.descriptor(r.msgId);
    std::printf("%llu %.6f L%u %s:%u %s%s\n", static_cast<unsigned long long>(r.seq), r.time,
                r.level, d ? d->module.c_str() : "?", d ? d->line : 0, img.text(r).c_str(),
                r.truncated ? " [cut]" : "");
  }
}

}  // namespace

int main(int argc, char** argv) {
  bool descriptors = false;
  int first = 1;
  if (first < argc && std::strcmp(argv[first], "-d") == 0) {
    descriptors = true;
    ++first;
  }
  if (first >= argc) {
    std::fprintf(stderr, "usage: rldump [-d] FILE...\n");
    return 2;
  }
  int status = 0;
  for (int i = first; i < argc; ++i) {
    std::string error;
    auto img = Rapilog::FileImage::readFile(argv[i], &error);
    if (!img) {
      std::fprintf(stderr, "rldump: %s: %s\n", argv[i], error.c_str());
      status = 1;
      continue;
    }
    if (argc - first > 1) std::printf("== %s\n", argv[i]);
    dump(*img, descriptors);
  }
  return status;
}
