// The session host library.
namespace bw::host {}
