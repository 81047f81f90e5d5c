#include "exact/bernoulli.h"

#include <mutex>

namespace exact {

namespace {

// The numbers formed so far; each is formed once, when first asked for, as
// the higher ones cost the most and only MPFR's widest precisions ask.
class Bernoulli {
 public:
  Bernoulli() {
    mpq_init(numbers_[0]);
    mpq_set_ui(numbers_[0], 1, 1);
  }
  ~Bernoulli() {
    for (int m = 0; m < formed_; ++m) mpq_clear(numbers_[m]);
  }
  Bernoulli(const Bernoulli&) = delete;
  Bernoulli& operator=(const Bernoulli&) = delete;

  const mpq_t& at(int n) {
    std::lock_guard lock(mutex_);
    while (formed_ <= n) form_next();
    return numbers_[n];
  }

 private:
  void form_next() {
    const int m = formed_;
    mpq_t sum, term;
    mpz_t binomial;
    mpq_inits(sum, term, nullptr);
    mpz_init(binomial);
    for (int j = 0; j < m; ++j) {
      if (j > 1 && j % 2 == 1) continue;  // B_j = 0 for odd j > 1
      mpz_bin_uiui(binomial, static_cast<unsigned long>(m + 1), static_cast<unsigned long>(j));
      mpq_set_z(term, binomial);
      mpq_mul(term, term, numbers_[j]);
      mpq_add(sum, sum, term);
    }
    mpq_set_si(term, -1, static_cast<unsigned long>(m + 1));
    mpq_init(numbers_[m]);
    mpq_mul(numbers_[m], sum, term);
    mpq_clears(sum, term, nullptr);
    mpz_clear(binomial);
    ++formed_;
  }

  std::mutex mutex_;
  int formed_ = 1;
  mpq_t numbers_[kLastBernoulli + 1];
};

}  // namespace

const mpq_t& bernoulli(int n) {
  static Bernoulli numbers;
  return numbers.at(n);
}

}  // namespace exact
