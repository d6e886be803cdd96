#pragma once
// The real window offscreen, with the module stand-in chosen through the file dialog.
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFileInfo>
#include <QtCore/QThread>
#include <QtCore/QTime>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHeaderView>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>

#include "api_test_app/Dialogs.h"
#include "api_test_app/KelvraTestApp.h"
#include "api_test_app/ScopeLog.h"
#include "orva_test/env.h"
#include "stub_control.h"

inline void PrintTo(const QString& s, std::ostream* os) {
  *os << '"' << s.toStdString() << '"';
}

struct Message {
  MessageKind kind;
  QString title, text;
};

// One application object per test process, shared by the cases the process runs and destroyed
// by the test environment before the process ends.
class QtEnvironment : public ::testing::Environment {
 public:
  static QApplication& App() {
    static int argc = 1;
    static char name[] = "kelvra_test";
    static char* argv[] = {name, nullptr};
    if (!app_) {
      qputenv("QT_QPA_PLATFORM", "offscreen");
      app_ = new QApplication(argc, argv);
    }
    return *app_;
  }
  void TearDown() override {
    delete app_;
    app_ = nullptr;
  }

 private:
  static inline QApplication* app_ = nullptr;
};

inline QApplication& TestApp() {
  static ::testing::Environment* registered = ::testing::AddGlobalTestEnvironment(new QtEnvironment);
  (void)registered;
  return QtEnvironment::App();
}

// Runs the event loop until done() holds; fails after a generous bound instead of hanging.
inline bool RunUntil(const std::function<bool()>& done, int boundMs = 10000) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > boundMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(2);
  }
  return true;
}

inline void Drain() {
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApp();
    Dialogs().openFile = [this](QWidget*, const QString& caption, const QString& dir, const QString& filter) {
      asked.push_back({caption, dir, filter});
      if (answers.empty()) return QString();
      QString a = answers.front();
      answers.pop_front();
      return a;
    };
    Dialogs().saveFile = Dialogs().openFile;
    Dialogs().message = [this](MessageKind k, QWidget*, const QString& title, const QString& text) {
      messages.push_back({k, title, text});
    };
  }
  void TearDown() override {
    window.reset();
    ResetDialogs();
  }

  static std::string ModulePath() { return orva_test::LibPath("KelvraModule.dll"); }

  // A window with the stand-in loaded and opened.
  void OpenWindow(bool openApi = true) {
    stub.reset(new StubControl(ModulePath()));
    window.reset(new KelvraTestApp);
    Choose(QString::fromStdString(ModulePath()));
    ASSERT_TRUE(window->module() && window->module()->IsLoaded());
    if (openApi) window->ui.BtnKelvOpen->click();
  }
  void Choose(const QString& path) {
    answers.push_back(path);
    window->ui.BtnFileSelect->click();
  }
  // Lists the devices given as "id model serial iface" lines.
  void ListDevices(std::initializer_list<const char*> devices) {
    for (const char* d : devices) stub->Run(std::string("device ") + d);
    window->ui.BtnKelvGetDevicesInfo->click();
  }
  QString Status() const { return window->statusBar()->currentMessage(); }

  std::unique_ptr<StubControl> stub;
  std::unique_ptr<KelvraTestApp> window;
  struct Asked {
    QString caption, dir, filter;
  };
  std::vector<Asked> asked;
  std::deque<QString> answers;
  std::vector<Message> messages;
};
