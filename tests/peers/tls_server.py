"""A threading HTTPS server for the test peers: each connection's handshake
runs on that connection's own thread, so a client that refuses the
certificate ends only its own connection."""
import http.server
import ssl


class _Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def finish_request(self, request, client_address):
        try:
            request.do_handshake()
        except (ssl.SSLError, OSError):
            return
        super().finish_request(request, client_address)


def tls_server(address, handler, cert, key):
    """Bound and listening, not yet serving: the caller announces its port,
    then calls serve_forever()."""
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server = _Server(address, handler)
    server.socket = context.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
    return server
