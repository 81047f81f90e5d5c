/*
 * Computes exact Bernoulli numbers as GMP fractions, all of them on the first call of bernoulli,
 * which then returns references into that one static table. The constructor works upwards from
 * B_0, because each number is formed from the ones before it.
 */
#include "table/bernoulli.h"

namespace table {

namespace {

class Bernoulli {
 public:
  Bernoulli() {
    for (mpq_t& b : numbers_) mpq_init(b);
    mpq_set_ui(numbers_[0], 1, 1);
    mpq_t sum, term;
    mpz_t binomial;
    mpq_inits(sum, term, nullptr);
    mpz_init(binomial);
    for (int m = 1; m <= kLastBernoulli; ++m) {
      mpq_set_ui(sum, 0, 1);
      for (int j = 0; j < m; ++j) {
        if (j > 1 && j % 2 == 1) continue;  // B_j = 0 for odd j > 1
        mpz_bin_uiui(binomial, static_cast<unsigned long>(m + 1), static_cast<unsigned long>(j));
        mpq_set_z(term, binomial);
        mpq_mul(term, term, numbers_[j]);
        mpq_add(sum, sum, term);
      }
      // B_m is the sum times -1/(m + 1). For m = 2 the sum is 1 + 3·(-1/2) = -1/2, which gives
      // 1/6.
      mpq_set_si(term, -1, static_cast<unsigned long>(m + 1));
      mpq_mul(numbers_[m], sum, term);
    }
    mpq_clears(sum, term, nullptr);
    mpz_clear(binomial);
  }
  ~Bernoulli() {
    for (mpq_t& b : numbers_) mpq_clear(b);
  }
  Bernoulli(const Bernoulli&) = delete;
  Bernoulli& operator=(const Bernoulli&) = delete;
  const mpq_t& operator[](int n) const { return numbers_[n]; }

 private:
  mpq_t numbers_[kLastBernoulli + 1];
};

}  // namespace

// n must lie between 0 and kLastBernoulli.
const mpq_t& bernoulli(int n) {
  static const Bernoulli numbers;
  return numbers[n];
}

}  // namespace table
