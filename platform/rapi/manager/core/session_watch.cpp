#include "session_watch.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

#include "ce/descriptor_io.h"
#include "rapi/request_protocol.h"

namespace rapi::link {

void WatchSession(LinkContext& context, int client, ce::UniqueFd session, const std::shared_ptr<LinkedDevice>& device) {
  // Ends only with the program, the device or the manager, each of which it watches.
  for (;;) {
    pollfd waits[3] = {{client, POLLIN | POLLRDHUP, 0},
                       {device->control.get(), POLLRDHUP, 0},
                       {context.stopFd, POLLIN, 0}};
    if (ce::PollUntil(waits, ce::Deadline::Never()) < 0 || waits[2].revents != 0) return;
    if (waits[1].revents != 0) {
      std::string why = device->EndReason();
      std::string text = "device \"" + device->facts.name + "\" left" + (why.empty() ? std::string() : ": " + why);
      ce::WriteAll(client, std::string(request::kEnded) + "\t" + PrintableText(text) + "\n",
                   ce::IoLimit::Within(context.options.requestTimeout));
      // The text first: the program that finds its session shut reads why beside it.
      shutdown(session.get(), SHUT_RDWR);
      context.log.Line("session on \"" + device->facts.name + "\" ended: the device left");
      return;
    }
    if (waits[0].revents != 0) {
      char ignored[64];
      ssize_t n = ce::RetryOnInterrupt([&] { return recv(client, ignored, sizeof ignored, MSG_DONTWAIT); });
      if (n == 0 || (n < 0 && errno != EAGAIN)) return;  // the program let the session go
    }
  }
}

}  // namespace rapi::link
