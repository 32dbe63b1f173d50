// Ends a connection in the middle of a request, so that the client gets no
// answer at all (a scripted fault).
#ifndef SIM_DROP_H_
#define SIM_DROP_H_

namespace httplib {
struct Request;
}

namespace sim {

// Shuts down the socket of the request's connection; the server then fails to
// write its answer and closes it. Returns false when the socket is not found.
bool dropConnection(const httplib::Request& request);

}  // namespace sim

#endif  // SIM_DROP_H_
