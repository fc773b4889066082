// Standard output through one buffer. A failed write throws Failure
// ("write error: ..."), so a full disk never passes for a result.
#ifndef SCANDIFF_OUTPUT_H
#define SCANDIFF_OUTPUT_H

#include <string_view>
#include <vector>

class Output {
  public:
    Output();
    void write(std::string_view text);
    void flush();

  private:
    std::vector<char> buffer_;
};

#endif
