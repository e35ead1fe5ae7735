// The base library's subjects add their own files beside this one; it only keeps the library
// non-empty while it has none.
namespace vek {
int BaseLibraryAnchor() { return 0; }
}  // namespace vek
