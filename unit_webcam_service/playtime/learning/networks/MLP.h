// The fully connected feed-forward network of the depth models: layers of units with one bias
// unit each (the output layer has none), one weight matrix per layer step, and the error and
// gradient over a data set that training needs, computed on the worker pool.
#pragma once

#include "unit_webcam_service/playtime/learning/networks/MLPParameters.h"
#include "unit_webcam_service/playtime/learning/networks/NNet.h"
#include "unit_webcam_service/playtime/learning/networks/Normalizer.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace vek {

class MLP : public NNet {
public:
  using Function = double (*)(double inValue, double inBeta);
  using Layers = std::vector<std::vector<double>>;

  struct ErrorJobData {
    const Matrix* mInputs = nullptr;
    const Matrix* mTargets = nullptr;
    const std::vector<Matrix>* mWeights = nullptr;
    std::atomic<int32_t> mNextRow{0};
    std::vector<double> mPartialSums;
  };
  struct DeltaErrorJobData {
    const Matrix* mInputs = nullptr;
    const Matrix* mTargets = nullptr;
    const std::vector<Matrix>* mWeights = nullptr;
    std::atomic<int32_t> mNextRow{0};
    std::vector<std::vector<Matrix>> mAccumulators;
  };

  // The early-stopping interface of the optimiser: R^2 figures, the best weights and the test
  // that decides whether training goes on.
  class Validator {
  public:
    virtual ~Validator() = default;
    virtual double GetBestR2() = 0;
    virtual double GetLastR2() = 0;
    virtual std::vector<Matrix> GetBestWeights() const = 0;
    // True: go on training.
    virtual bool Check(double inTrainingError) = 0;
    virtual const Matrix* GetValidationInputs() const = 0;
    virtual const Matrix* GetValidationTargets() const = 0;
    virtual int GetValidationSize() const = 0;
  };

  class NoValidator : public Validator {
  public:
    double GetBestR2() override { return 0.0; }
    double GetLastR2() override { return 0.0; }
    std::vector<Matrix> GetBestWeights() const override { return {}; }
    bool Check(double /*inTrainingError*/) override { return true; }
    const Matrix* GetValidationInputs() const override { return nullptr; }
    const Matrix* GetValidationTargets() const override { return nullptr; }
    int GetValidationSize() const override { return 0; }
  };

  // Holds out the rows first .. last (the caller keeps them inside the data) and stops training
  // when the validation error grows faster than the training error still falls.
  class HoldOutValidator : public Validator {
  public:
    HoldOutValidator(MLP& inNetwork, double inMinProgress, int inFirstRow, int inLastRow, const Matrix& inInputs,
                     const Matrix& inTargets, Matrix& outTrainingInputs, Matrix& outTrainingTargets);
    double GetBestR2() override;
    double GetLastR2() override;
    std::vector<Matrix> GetBestWeights() const override { return mBestWeights; }
    bool Check(double inTrainingError) override;
    const Matrix* GetValidationInputs() const override { return &mInputs; }
    const Matrix* GetValidationTargets() const override { return &mTargets; }
    int GetValidationSize() const override { return mInputs.Rows(); }

  private:
    static constexpr int kHistory = 5;
    double mMinProgress;
    double mReferenceError;
    double mValidationHistory[kHistory];
    double mTrainingHistory[kHistory];
    double mBestValidationError;
    double mBestTrainingError;
    double mAlpha = 3.0;
    int32_t mCallCount = 0;
    Matrix mInputs;
    Matrix mTargets;
    MLP* mNetwork;
    std::vector<Matrix> mBestWeights;
  };

  MLP() = default;
  MLP(const MLP&) = delete;
  MLP& operator=(const MLP&) = delete;

  int GetNumInputs() const override { return mRecord.mInputs; }
  int GetNumOutputs() const override { return mRecord.mOutputs; }
  Path GetPath() const override { return mPath; }
  void SetPath(const Path& inPath) override { mPath = inPath; }
  void Analyze(const std::vector<double>& inValues, std::vector<double>& outValues) const override;
  // Shuffles and normalises the data in place, trains by the record's scheme and saves to the path
  // when it is not empty. Data that cannot train (no rows, columns that do not fit, a scheme left
  // without training or validation rows) is refused with a message and the weights stay.
  void Train(Matrix& ioInputs, Matrix& ioTargets, const Path& inPath) override;
  // False when the weights do not match the record's layout.
  bool Write(FILE* inStream) const override;

  // The perceptron form after the magic check. Codes outside their tables, negative counts,
  // normalisers of the wrong size, weight matrices of the wrong shape and a stream that ends early
  // fail and leave the network as it was.
  bool Read(FILE* inStream);

  // Sets the record, normalisers and weights directly (a network a program prepares); false, with
  // nothing changed, when they do not fit together.
  bool Assign(const MLPParameters& inRecord, const Normalizer& inInputs, const Normalizer& inOutputs,
              const std::vector<Matrix>& inWeights);

  // A new perceptron of the record's layout: zero weights, empty normalisers, transfer functions
  // bound as Read binds them; false (nothing changed) for a record that gives no layout.
  bool Prepare(const MLPParameters& inRecord);

  // The validation-scheme step on normalised data; false (weights kept) when the scheme leaves no
  // training or validation rows.
  bool TrainValidated(Matrix& ioInputs, Matrix& ioTargets);
  void RunTraining(Validator& ioValidator, const Matrix& inInputs, const Matrix& inTargets);
  void TrainGDM(const Matrix& inInputs, const Matrix& inTargets);
  void TrainSCG(Validator& ioValidator, const Matrix& inInputs, const Matrix& inTargets);
  // New weights drawn from Rand15 by the record's init type.
  static void InitWeights(std::vector<Matrix>& ioWeights, const MLPParameters& inRecord);
  // Why rows of data cannot train under the record's scheme, or empty when they can.
  static const char* RefusalOf(const MLPParameters& inRecord, int inRows);
  // The total number of weights.
  static int CountWeights(const std::vector<Matrix>& inWeights);

  const MLPParameters& GetRecord() const { return mRecord; }
  const Normalizer& GetInputNormalizer() const { return mInputNormalizer; }
  const Normalizer& GetOutputNormalizer() const { return mOutputNormalizer; }
  const std::vector<Matrix>& GetWeights() const { return mWeights; }

  // Zero-filled vectors of the layer sizes, each bias unit set to the bias.
  Layers BuildLayers() const;
  // Zero-filled matrices of the weight shapes.
  std::vector<Matrix> BuildWeights() const;

  // One forward pass in normalised units; layers are sized by BuildLayers.
  void Forward(const double* inInput, double* outOutput, const std::vector<Matrix>& inWeights,
               Layers& ioLayers) const;
  // Half the summed squared differences over all rows; without inputs every row is predicted by
  // the normalised zero vector. NaN when the shapes do not fit the record.
  double ComputeError(const Matrix* inInputs, const Matrix& inTargets, const std::vector<Matrix>& inWeights);
  // The gradient of the error with respect to the weights; the zero set when the shapes do not fit.
  void ComputeGradient(const Matrix& inInputs, const Matrix& inTargets, const std::vector<Matrix>& inWeights,
                       std::vector<Matrix>& outGradient);
  // Adds one sample's gradient to the accumulator.
  void Backpropagate(const double* inInput, const double* inTarget, const std::vector<Matrix>& inWeights,
                     std::vector<Matrix>& ioAccumulator, Layers& ioLayers, Layers& ioDeltas) const;

private:
  friend class MLPEnsemble;
  // Save during training: a failure is reported once per run and ignored.
  void SaveDuringTraining();
  void WriteIterationLine(int inIteration, double inError, double inReference);

  // Whether the weights have the shapes of the record's layout.
  static bool FitsLayout(const MLPParameters& inRecord, const std::vector<Matrix>& inWeights);
  static std::vector<int> LayerSizes(const MLPParameters& inRecord);
  void Bind();
  void ErrorJob(ErrorJobData* inData, int inWorker);
  void DeltaErrorJob(DeltaErrorJobData* inData, int inWorker);
  bool DataFits(const Matrix* inInputs, const Matrix& inTargets, const std::vector<Matrix>& inWeights) const;

  MLPParameters mRecord;
  Normalizer mInputNormalizer;
  Normalizer mOutputNormalizer;
  Function mHiddenFunction = nullptr;
  Function mHiddenDerivative = nullptr;
  double mHiddenBeta = 1.0;
  Function mOutputFunction = nullptr;
  Function mOutputDerivative = nullptr;
  double mOutputBeta = 1.0;
  std::vector<Matrix> mWeights;
  int mHiddenCount = 0;
  int mLayerCount = 0;
  int mWeightLayerCount = 0;
  Path mPath;
  bool mSaveFailureReported = false;
};

}  // namespace vek
