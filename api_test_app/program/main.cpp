/*
 * Builds the application before the window and deletes it after, as widgets require.
 */
#include <QtWidgets/QApplication>

#include "api_test_app/KelvraTestApp.h"

int main(int argc, char** argv) {
  auto* app = new QApplication(argc, argv);
  auto* window = new KelvraTestApp();
  window->show();
  int rc = app->exec();
  delete window;
  delete app;
  return rc;
}
