// The analysis core library.
namespace bw::core {}
