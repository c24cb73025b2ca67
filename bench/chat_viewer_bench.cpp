// The chat viewer of the remote-service window with pages at the reply cap.
//
// Each hostile page of tests/gui/ChatPages.h (nesting, long words, long
// blocks, rows, formatting at every character), shown and laid out whole, is
// timed in the same iteration as a plain chat page of the same size; the
// ratio of the fastest runs is printed. Target: every hostile page within
// 1.5 x the plain page, i.e. none holds the window's thread longer than the
// plain page of the cap does.
#include <benchmark/benchmark.h>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <cstdlib>

#include "bench/BenchTiming.h"
#include "gui/ChatViewer.h"
#include "remote/HttpThread.h"
#include "tests/gui/ChatPages.h"

namespace norvia {
namespace {

using bench::Pair;
using bench::Time;

constexpr std::size_t kCap = THttpThread::kMaxReplyBytes;

// What showing `page` holds the window's thread: the page shown after
// another and laid out whole.
double ShowWhole(TChatViewer& viewer, const std::string& page) {
  viewer.ShowPage("");
  return Time([&] {
    viewer.ShowPage(page);
    viewer.document()->documentLayout()->documentSize();
  });
}

void BM_PageAgainstPlainPage(benchmark::State& state, const test::ChatPageShape& shape) {
  TChatViewer viewer;
  viewer.resize(930, 420);
  viewer.show();
  const std::string page = shape.make(kCap);
  const std::string plain = test::PlainChatPage(kCap);
  Pair pair;
  for (auto _ : state) {
    const double ours = ShowWhole(viewer, page);
    pair.Add(ours, ShowWhole(viewer, plain));
    state.SetIterationTime(ours);
  }
  pair.Report(state);
}

}  // namespace
}  // namespace norvia

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication application(argc, argv);
  for (const norvia::test::ChatPageShape& shape : norvia::test::HostileChatPages()) {
    benchmark::RegisterBenchmark(shape.name, norvia::BM_PageAgainstPlainPage, shape)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(5);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
