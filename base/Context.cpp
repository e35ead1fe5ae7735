#include "vek/Context.h"

namespace vek {

void Context::OnRead(DocumentReader&) {}
void Context::OnWrite(DocumentWriter&) {}
void Context::OnReserved1() {}
void Context::OnReserved2() {}

}  // namespace vek
