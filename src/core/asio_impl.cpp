// The one translation unit that compiles Asio and Beast (separate compilation
// keeps the other units of the backend small and quick to build).
#include <boost/asio/impl/src.hpp>
#include <boost/asio/ssl/impl/src.hpp>
#include <boost/beast/src.hpp>
