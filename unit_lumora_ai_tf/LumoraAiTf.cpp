// The exports of the tensor library. The engine finds "LumoraCreateTf" by name; "LumoraTfSetThreads"
// is optional and lets the engine bound the library's threads by its own worker count.
#include "unit_lumora_ai_tf/MyTensorNetwork.h"

#include <opencv2/core/utility.hpp>

#include <algorithm>
#include <new>

extern "C" {

__attribute__((visibility("default"))) vek::gfx::TensorNetwork* LumoraCreateTf() {
  try {
    return new (std::nothrow) lumora::tf::MyTensorNetwork();
  } catch (...) {
    return nullptr;
  }
}

__attribute__((visibility("default"))) void LumoraTfSetThreads(int inThreads) {
  try {
    cv::setNumThreads(std::max(inThreads, 1));
  } catch (...) {
  }
}

}
