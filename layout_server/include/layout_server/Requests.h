/*
 * Each record names its fields in one serialize() template, so the order of the lines there is the
 * order of the values in the archive, and moving one changes the format for every client.
 */
#pragma once
// The three request records a client sends after its request letter, as a text archive.
#include <cstdint>
#include <map>
#include <string>

#include <QMetaType>

using ParamMap = std::map<std::string, std::string>;

struct Request_loadTemplate {
  std::string url;
  ParamMap params;
  int32_t timeout = 0;

  template <class Archive>
  void serialize(Archive& ar, unsigned /*version*/) {
    ar& url;
    ar& params;
    ar& timeout;
  }
};

struct Request_render {
  int32_t width = 0;
  int32_t height = 0;
  ParamMap params;

  template <class Archive>
  void serialize(Archive& ar, unsigned /*version*/) {
    ar& width;
    ar& height;
    ar& params;
  }
};

struct Request_hitTest {
  int32_t width = 0;
  int32_t height = 0;
  int32_t x = 0;
  int32_t y = 0;
  ParamMap params;

  template <class Archive>
  void serialize(Archive& ar, unsigned /*version*/) {
    ar& width;
    ar& height;
    ar& x;
    ar& y;
    ar& params;
  }
};

// A queued signal copies its arguments for the other thread, which needs the records known as Qt
// metatypes.
Q_DECLARE_METATYPE(Request_loadTemplate)
Q_DECLARE_METATYPE(Request_render)
Q_DECLARE_METATYPE(Request_hitTest)
