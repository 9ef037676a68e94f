// The application library behind the brightwake executable.
namespace bw::app {}
