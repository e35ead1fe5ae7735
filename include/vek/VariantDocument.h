// Documents of persistent objects held in a Variant: members are entries of string-keyed maps,
// a context is a map under its name, and an array is a Variant array whose elements are maps holding
// the element's context under its name. The value can be saved and read in the value text format.
#pragma once

#include "vek/DocumentReader.h"
#include "vek/DocumentWriter.h"

#include <memory>

namespace vek {

class Variant;

// Writes into outDocument (made a map); the document must outlive the writer.
std::unique_ptr<DocumentWriter> CreateVariantDocumentWriter(Variant& outDocument);
// Reads from a copy of the document.
std::unique_ptr<DocumentReader> CreateVariantDocumentReader(const Variant& inDocument);

}  // namespace vek
