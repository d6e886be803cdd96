#include "layout_server/RequestArchive.h"

#include <boost/archive/archive_exception.hpp>
#include <boost/archive/text_iarchive.hpp>
#include <boost/serialization/map.hpp>
#include <boost/serialization/string.hpp>
#include <ios>
#include <sstream>
#include <string>

// The reader's own archive class needs the library's templates instantiated for it.
#include <boost/archive/impl/archive_serializer_map.ipp>
#include <boost/archive/impl/basic_text_iarchive.ipp>
#include <boost/archive/impl/text_iarchive_impl.ipp>

namespace {

using boost::archive::archive_exception;

// The library's text archive, except that a string's declared length is checked against the
// bytes left in the request before anything is allocated for it. Every other token is read by
// the library itself, so the check holds whatever the archive's version, tracking flags or
// spacing make the library read.
class RequestIArchive : public boost::archive::text_iarchive_impl<RequestIArchive> {
 public:
  explicit RequestIArchive(std::istringstream& in) : text_iarchive_impl<RequestIArchive>(in, 0), in_(in) {
    init();
  }

 private:
  friend class boost::archive::load_access;

  using text_iarchive_impl<RequestIArchive>::load;

  // As the library reads a string: its length, one separating character, that many bytes.
  void load(std::string& s) {
    std::size_t size = 0;
    *this->This() >> size;
    in_.get();
    // The stream reads from memory: what it still holds is all the request has left.
    const std::streamsize left = in_.rdbuf()->in_avail();
    if (left < 0 || size > static_cast<std::size_t>(left))
      throw archive_exception(archive_exception::input_stream_error);
    s.resize(size);
    if (size > 0) in_.read(&s[0], static_cast<std::streamsize>(size));
  }

  std::istringstream& in_;
};

template <class Record>
Record readArchive(std::string_view text) {
  std::istringstream in{std::string(text)};
  RequestIArchive archive(in);
  if (archive.get_library_version() > boost::serialization::library_version_type(kMaxArchiveVersion))
    throw archive_exception(archive_exception::unsupported_version);
  Record record;
  archive >> record;
  return record;
}

}  // namespace

template class boost::archive::detail::archive_serializer_map<RequestIArchive>;
template class boost::archive::basic_text_iarchive<RequestIArchive>;
template class boost::archive::text_iarchive_impl<RequestIArchive>;

Request_loadTemplate readLoadTemplate(std::string_view text) {
  return readArchive<Request_loadTemplate>(text);
}

Request_render readRender(std::string_view text) {
  return readArchive<Request_render>(text);
}

Request_hitTest readHitTest(std::string_view text) {
  return readArchive<Request_hitTest>(text);
}
