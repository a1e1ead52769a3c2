// The zervane module: the toolkit's image model, radios and comparisons for Python.
#include "binding.h"
#include "platform/win_platform.h"

PYBIND11_MODULE(_zervane, module) {
  module.doc() = "The toolkit under zervane, bound for Python; import zervane, not this.";
  module.attr("__version__") = ZERVANE_VERSION;
  // The serial port and timers every transfer borrows, for as long as the process runs: an
  // extension module is never unloaded, and radios may outlive the module's own objects.
  static const CPlatformLifetime* const platform = new CPlatformLifetime();
  (void)platform;
  py::register_exception_translator([](std::exception_ptr raised) {
    try {
      if (raised) {
        std::rethrow_exception(raised);
      }
    } catch (const CToolkitError& failure) {
      try {
        RaiseError(failure);
      } catch (py::error_already_set& error) {
        error.restore();
      }
    }
  });
  BindImage(module);
  BindRadio(module);
  BindFleet(module);
}
