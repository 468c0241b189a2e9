/* Preloaded into a program under test (LD_PRELOAD): a name server that
 * never answers for names under "hang.test", the way a resolver behind a
 * dead network waits. Every other look-up goes to the C library's own. A
 * look-up that hangs first appends its name to the file that
 * DAYMARK_SILENT_RESOLVER_MARK names, so that a test knows it waits. */

#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <netdb.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

static int underHangTest(const char* name)
{
    static const char domain[] = "hang.test";
    const size_t domainLength = sizeof domain - 1;
    size_t length;
    if (!name)
        return 0;
    length = strlen(name);
    if (length > 0 && name[length - 1] == '.')
        --length;
    if (length < domainLength || strncasecmp(name + length - domainLength, domain, domainLength) != 0)
        return 0;
    return length == domainLength || name[length - domainLength - 1] == '.';
}

static void markWaiting(const char* name)
{
    const char* mark = getenv("DAYMARK_SILENT_RESOLVER_MARK");
    int fd;
    ssize_t written;
    if (!mark || !*mark)
        return;
    fd = open(mark, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    written = write(fd, name, strlen(name));
    written = write(fd, "\n", 1);
    (void)written;
    close(fd);
}

typedef int (*RealGetaddrinfo)(const char*, const char*, const struct addrinfo*, struct addrinfo**);

int getaddrinfo(const char* node, const char* service, const struct addrinfo* hints, struct addrinfo** result)
{
    static RealGetaddrinfo real;
    if (underHangTest(node)) {
        markWaiting(node);
        for (;;)
            pause();
    }
    if (!real)
        real = (RealGetaddrinfo)dlsym(RTLD_NEXT, "getaddrinfo");
    if (!real)
        return EAI_FAIL;
    return real(node, service, hints, result);
}
