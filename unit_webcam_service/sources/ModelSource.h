// The side interface of sources that carry a scene model, and the one that carries none.
#pragma once

namespace lumora {

class ModelSource {
public:
  virtual ~ModelSource() = default;
  virtual void* GetModel() = 0;
};

class DummyModelSource : public ModelSource {
public:
  void* GetModel() override { return nullptr; }
};

}  // namespace lumora
