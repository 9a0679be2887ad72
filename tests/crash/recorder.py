"""Records what a program does to the files under one folder, as strace sees it, and turns the
trace into a list of file-system operations that the replayer can apply.

strace runs with -f -y -xx -e abbrev=none and a string limit larger than any write, so that
every written byte, every path and every descriptor's file is in the trace. The parser knows
system calls, not the program: any order of them is taken as it comes. A call that changes a
file under the folder in a way the model does not know (a shared writable mapping, a symbolic
link, an exchange of names...) stops the recording with an error rather than being missed.
"""
import os
import re
import subprocess

TRACED = frozenset([
    "open", "openat", "openat2", "creat", "close", "dup", "dup2", "dup3", "fcntl", "lseek",
    "write", "pwrite64", "writev", "pwritev", "pwritev2", "copy_file_range", "sendfile",
    "splice", "ftruncate", "truncate", "fallocate", "fsync", "fdatasync", "sync_file_range",
    "sync", "syncfs", "fchmod", "fchmodat", "chmod", "fchown", "fchownat", "chown", "lchown",
    "setxattr", "lsetxattr", "fsetxattr", "removexattr", "lremovexattr", "fremovexattr",
    "ioctl", "rename", "renameat", "renameat2", "link", "linkat", "unlink", "unlinkat",
    "mkdir", "mkdirat", "rmdir", "symlink", "symlinkat", "mknod", "mknodat", "mmap", "clone",
    "clone3", "fork", "vfork"])
STRING_LIMIT = 1 << 26  # larger than any file a test saves, so no write is shown cut short


class UnmodelledCall(Exception):
    """The program changed a file under the folder in a way the model cannot replay."""


def record(command, root, trace_path, env=None, cwd=None):
    """Runs `command` under strace; returns (the finished process, the trace's text)."""
    strace = ["strace", "-f", "-y", "-qq", "-xx", "-e", "abbrev=none", "-e", "signal=none",
              "-s", str(STRING_LIMIT), "-e", "trace=" + ",".join(sorted(TRACED)), "-o", trace_path]
    # LeakSanitizer cannot run under ptrace; a sanitized build would abort at its exit.
    env = dict(os.environ if env is None else env)
    env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "detect_leaks=0"]))
    done = subprocess.run(strace + list(command), env=env, cwd=cwd or root,
                          capture_output=True, timeout=300, preexec_fn=lambda: os.umask(0o022))
    with open(trace_path, encoding="ascii") as f:
        return done, f.read()


# ---- the trace's syntax ----------------------------------------------------------------

LINE = re.compile(r"^(\d+)\s+(.*)$")
RESUMED = re.compile(r"^<\.\.\. (\w+) resumed>(.*)$")
CALL = re.compile(r"^(\w+)\((.*)$")
FD = re.compile(r"^(-?\d+|AT_FDCWD)(?:<((?:\\x[0-9a-f]{2})*)>)?(?:\(deleted\))?$")
HEX = re.compile(r'^"((?:\\x[0-9a-f]{2})*)"$')
RESULT = re.compile(r"\)\s+= ")


def unhex(text):
    return bytes.fromhex(text.replace("\\x", ""))


def split_args(text):
    """Top-level arguments; with -xx no string or path holds a bracket or a comma."""
    args, depth, start, previous = [], 0, 0, ""
    for i, c in enumerate(text):
        if c in "([{<":
            depth += 1
        elif c in ")]}" or (c == ">" and previous != "="):
            depth -= 1
        elif c == "," and depth == 0:
            args.append(text[start:i].strip())
            start = i + 1
        previous = c
    if text[start:].strip():
        args.append(text[start:].strip())
    return args


class Call:
    """One finished system call: its name, arguments, result and where it began and ended
    among the trace's lines."""

    def __init__(self, pid, name, args, result, entry, exit_):
        self.pid, self.name, self.args, self.entry, self.exit = pid, name, args, entry, exit_
        self.value, self.decoration = result

    def fd(self, i):
        """(number or 'cwd', path of its file or None)."""
        m = FD.match(self.args[i])
        if not m:
            raise UnmodelledCall(f"{self.name}: argument {i} is not a descriptor: {self.args[i]}")
        number = "cwd" if m.group(1) == "AT_FDCWD" else int(m.group(1))
        return number, (os.fsdecode(unhex(m.group(2))) if m.group(2) is not None else None)

    def string(self, i):
        m = HEX.match(self.args[i])
        if not m:
            raise UnmodelledCall(f"{self.name}: argument {i} is not a whole string "
                                 f"(cut short?): {self.args[i][:80]}")
        return unhex(m.group(1))

    def number(self, i):
        return int(self.args[i].strip("[]").split("=>")[-1].strip(), 0)

    def flags(self, i):
        return set(self.args[i].split("|"))


def parse_result(text):
    """The value of ' = 6<\\x2f...>(deleted)' or ' = -1 ENOENT (...)', and the decoration."""
    text = text.strip()
    m = re.match(r"^(-?\d+|0x[0-9a-f]+)(?:<((?:\\x[0-9a-f]{2})*)>)?", text)
    if not m:
        return None, None  # '?' of a call cut by the process's end
    decoration = os.fsdecode(unhex(m.group(2))) if m.group(2) is not None else None
    return int(m.group(1), 0), decoration


def calls(trace):
    """The finished calls of a trace, joining the halves of interrupted ones."""
    pending = {}
    for index, line in enumerate(trace.splitlines()):
        m = LINE.match(line)
        if not m:
            continue
        pid, rest = int(m.group(1)), m.group(2)
        if rest.startswith("+++") or rest.startswith("---"):
            continue
        resumed = RESUMED.match(rest)
        if resumed:
            name, head, entry = pending.pop(pid)
            rest = name + "(" + head + resumed.group(2)
        else:
            entry = index
        if rest.endswith("<unfinished ...>"):
            m = CALL.match(rest[:-len("<unfinished ...>")].rstrip())
            pending[pid] = (m.group(1), m.group(2), index)
            continue
        m = CALL.match(rest)
        if not m:
            continue
        # strace pads short lines before " = " to a column.
        ends = list(RESULT.finditer(m.group(2)))
        if not ends:
            continue  # the process ended inside the call; it took no effect we can know
        args = split_args(m.group(2)[:ends[-1].start()])
        yield Call(pid, m.group(1), args, parse_result(m.group(2)[ends[-1].end():]), entry, index)


# ---- the operations -----------------------------------------------------------------------

class Op:
    """One change to the file system, placed in time by its trace lines.

    kind: 'write' (ino, offset, data), 'truncate' (ino, size), 'meta' (ino, what, value),
    'create' / 'mkdir' (path, ino), 'link' (path, ino), 'rename' (path, target),
    'unlink' / 'rmdir' (path), 'fsync' (ino, data_only), 'sync' (everything).
    """

    def __init__(self, kind, entry, exit_, **fields):
        self.kind, self.entry, self.exit = kind, entry, exit_
        self.__dict__.update(fields)

    def names(self):
        """The paths whose entries the operation changes."""
        if self.kind == "rename":
            return [self.path, self.target]
        return [self.path] if self.kind in ("create", "mkdir", "link", "unlink", "rmdir") else []

    def __repr__(self):
        fields = {k: (len(v) if isinstance(v, bytes) else v) for k, v in self.__dict__.items()
                  if k not in ("kind", "entry", "exit")}
        return f"{self.kind}@{self.exit}{fields}"


class Inode:
    def __init__(self, number, directory, content=b"", mode=0o644, path=None):
        self.number, self.directory, self.mode = number, directory, mode
        self.first_mode = mode  # before any chmod: what a crash may leave
        self.first_content = bytes(content)  # before the run
        self.content = bytearray(content)  # as the program sees it now, for copies
        self.path = path  # a folder's, which never moves


class Description:
    def __init__(self, inode, append):
        self.inode, self.append, self.offset = inode, append, 0


class Recording:
    """The state of the folder `root` before the run, and the operations of the run."""

    def __init__(self, root):
        self.root = os.path.normpath(root)
        self.inodes = []
        self.initial = {}  # path -> inode
        self.real = {}  # inode number -> (st_ino, st_mtime_ns) of the real file, where known
        for folder, dirs, files in os.walk(self.root):
            st = os.stat(folder)
            self.initial[folder] = self._inode(True, st.st_mode & 0o7777, path=folder)
            for name in files:
                path = os.path.join(folder, name)
                st = os.stat(path)
                with open(path, "rb") as f:
                    inode = self._inode(False, st.st_mode & 0o7777, f.read())
                self.initial[path] = inode
                self.real[inode.number] = (st.st_ino, st.st_mtime_ns)
        self.ops = []

    def _inode(self, directory, mode, content=b"", path=None):
        inode = Inode(len(self.inodes), directory, content, mode, path)
        self.inodes.append(inode)
        return inode

    def inside(self, path):
        return path is not None and (path == self.root or path.startswith(self.root + "/"))

    def replay_trace(self, trace, umask=0o022):
        """Reads the calls of `trace` into self.ops."""
        names = dict(self.initial)
        every = list(calls(trace))
        # A thread's first calls may come before its creator's clone returns: who made whom,
        # and whether they share descriptors, is read first.
        parents = {call.value: (call.pid, "CLONE_FILES" in " ".join(call.args))
                   for call in every if call.name in ("clone", "clone3", "fork", "vfork") and
                   call.value is not None and call.value > 0}
        # A close frees its number when it begins: another thread's open may return that
        # number before the close is shown to end, so a close counts at its first line and
        # every other call at its last (where its result, the new number, is known).
        every.sort(key=lambda call: call.entry if call.name == "close" else call.exit)
        tables = {}  # pid -> {fd: Description}, one object for threads that share it
        for call in every:
            table = self._table(call.pid, tables, parents)
            if call.value is None or call.value < 0:
                continue
            handler = getattr(self, "_" + call.name, None) if call.name in TRACED else None
            if handler:
                handler(call, names, table, umask)
        self.final = names
        return self

    @staticmethod
    def _table(pid, tables, parents):
        """The descriptor table of `pid`; a process's first sight copies its parent's."""
        chain = []
        while pid not in tables and pid in parents and pid not in chain:
            chain.append(pid)
            pid = parents[pid][0]
        tables.setdefault(pid, {})
        for child in reversed(chain):
            shared = parents[child][1]
            tables[child] = tables[pid] if shared else dict(tables[pid])
            pid = child
        return tables[pid]

    # -- helpers

    def _add(self, kind, call, **fields):
        self.ops.append(Op(kind, call.entry, call.exit, **fields))

    def _path(self, call, dirfd_arg, path_arg):
        name = os.fsdecode(call.string(path_arg))
        if name.startswith("/"):
            return os.path.normpath(name)
        if dirfd_arg is None:
            raise UnmodelledCall(f"{call.name}: relative path {name} without a folder")
        _, base = call.fd(dirfd_arg)
        if base is None:
            raise UnmodelledCall(f"{call.name}: folder of {name} unknown")
        return os.path.normpath(os.path.join(base, name))

    def _target(self, call, table, i):
        """The inode a descriptor argument refers to, when it is under the root."""
        number, path = call.fd(i)
        description = table.get(number)
        if description is not None:
            return description
        if self.inside(path) and "(deleted)" not in call.args[i]:
            raise UnmodelledCall(f"{call.name}: descriptor {number} of {path} was not seen opened")
        return None

    @staticmethod
    def _proc_fd(path):
        m = re.match(r"^/proc/(?:self|\d+)/fd/(\d+)$", path)
        return int(m.group(1)) if m else None

    # -- opening and closing

    def _open_common(self, call, names, table, umask, path, flags, mode):
        table.pop(call.value, None)
        proc = self._proc_fd(path)
        if proc is not None:
            if proc in table:
                table[call.value] = Description(table[proc].inode, "O_APPEND" in flags)
            return
        if not self.inside(path):
            return
        if "O_TMPFILE" in flags:
            inode = self._inode(False, mode & ~umask)
        elif path in names:
            inode = names[path]
            if "O_TRUNC" in flags and not inode.directory and inode.content:
                inode.content = bytearray()
                self._add("truncate", call, ino=inode.number, size=0)
        elif "O_CREAT" in flags:
            inode = self._inode(False, mode & ~umask)
            names[path] = inode
            self._add("create", call, path=path, ino=inode.number, mode=inode.mode)
        else:
            raise UnmodelledCall(f"{call.name}: {path} opened but never seen created")
        table[call.value] = Description(inode, "O_APPEND" in flags)

    def _openat(self, call, names, table, umask):
        flags = call.flags(2)
        mode = int(call.args[3], 8) if len(call.args) > 3 else 0
        self._open_common(call, names, table, umask, self._path(call, 0, 1), flags, mode)

    def _open(self, call, names, table, umask):
        flags = call.flags(1)
        mode = int(call.args[2], 8) if len(call.args) > 2 else 0
        self._open_common(call, names, table, umask, self._path(call, None, 0), flags, mode)

    def _creat(self, call, names, table, umask):
        self._open_common(call, names, table, umask, self._path(call, None, 0),
                          {"O_CREAT", "O_TRUNC", "O_WRONLY"}, int(call.args[1], 8))

    def _openat2(self, call, names, table, umask):
        m = re.search(r"flags=([A-Z_|0-9]+)", call.args[2])
        mode = re.search(r"mode=(0[0-7]*)", call.args[2])
        self._open_common(call, names, table, umask, self._path(call, 0, 1),
                          set(m.group(1).split("|")) if m else set(),
                          int(mode.group(1), 8) if mode else 0)

    def _close(self, call, names, table, umask):
        table.pop(call.fd(0)[0], None)

    def _dup(self, call, names, table, umask):
        number, _ = call.fd(0)
        table.pop(call.value, None)
        if number in table:
            table[call.value] = table[number]

    _dup2 = _dup3 = _dup

    def _fcntl(self, call, names, table, umask):
        if call.args[1].startswith("F_DUPFD"):
            self._dup(call, names, table, umask)

    def _lseek(self, call, names, table, umask):
        description = self._target(call, table, 0)
        if description:
            description.offset = call.value

    # -- data

    def _written(self, call, description, offset, data):
        inode = description.inode
        if inode.directory:
            raise UnmodelledCall(f"{call.name} on a folder")
        end = offset + len(data)
        if end > len(inode.content):
            inode.content.extend(b"\0" * (end - len(inode.content)))
        inode.content[offset:end] = data
        self._add("write", call, ino=inode.number, offset=offset, data=bytes(data))

    def _write(self, call, names, table, umask):
        description = self._target(call, table, 0)
        if description:
            if description.append:
                description.offset = len(description.inode.content)
            self._written(call, description, description.offset, call.string(1)[:call.value])
            description.offset += call.value

    def _pwrite64(self, call, names, table, umask):
        description = self._target(call, table, 0)
        if description:
            self._written(call, description, call.number(3), call.string(1)[:call.value])

    def _vector(self, call, i):
        data = b"".join(unhex(m) for m in re.findall(r'iov_base="((?:\\x[0-9a-f]{2})*)"',
                                                     call.args[i]))
        if len(data) < call.value:
            raise UnmodelledCall(f"{call.name}: vector shown cut short")
        return data[:call.value]

    def _writev(self, call, names, table, umask):
        description = self._target(call, table, 0)
        if description:
            if description.append:
                description.offset = len(description.inode.content)
            self._written(call, description, description.offset, self._vector(call, 1))
            description.offset += call.value

    def _pwritev(self, call, names, table, umask):
        description = self._target(call, table, 0)
        if description:
            offset = call.number(3)
            if offset == -1:  # pwritev2 at the file's offset
                self._writev(call, names, table, umask)
                return
            self._written(call, description, offset, self._vector(call, 1))

    _pwritev2 = _pwritev

    def _copy_file_range(self, call, names, table, umask):
        out = self._target(call, table, 2)
        if not out:
            return
        source = self._target(call, table, 0)
        if source is None:
            raise UnmodelledCall("copy_file_range from a file outside the folder")
        start = source.offset if call.args[1] == "NULL" else \
            int(call.args[1].strip("[]").split("=>")[0], 0)
        at = out.offset if call.args[3] == "NULL" else \
            int(call.args[3].strip("[]").split("=>")[0], 0)
        data = bytes(source.inode.content[start:start + call.value])
        self._written(call, out, at, data)
        if call.args[1] == "NULL":
            source.offset += call.value
        if call.args[3] == "NULL":
            out.offset += call.value

    def _refuse_if_inside(self, call, table, i):
        if self._target(call, table, i):
            raise UnmodelledCall(f"{call.name} into a file under the folder")

    def _sendfile(self, call, names, table, umask):
        self._refuse_if_inside(call, table, 0)

    def _splice(self, call, names, table, umask):
        self._refuse_if_inside(call, table, 2)

    def _fallocate(self, call, names, table, umask):
        self._refuse_if_inside(call, table, 0)

    def _mmap(self, call, names, table, umask):
        if "MAP_SHARED" in call.args[3] and "PROT_WRITE" in call.args[2] and \
                call.args[4] != "-1":
            self._refuse_if_inside(call, table, 4)

    def _ftruncate(self, call, names, table, umask):
        description = self._target(call, table, 0)
        if description:
            self._truncated(call, description.inode, call.number(1))

    def _truncate(self, call, names, table, umask):
        path = self._path(call, None, 0)
        if self.inside(path):
            self._truncated(call, names[path], call.number(1))

    def _truncated(self, call, inode, size):
        del inode.content[size:]
        inode.content.extend(b"\0" * (size - len(inode.content)))
        self._add("truncate", call, ino=inode.number, size=size)

    # -- metadata that goes with the file

    def _meta(self, call, inode, what, value):
        if what == "mode":
            inode.mode = value
        self._add("meta", call, ino=inode.number, what=what, value=value)

    def _fchmod(self, call, names, table, umask):
        description = self._target(call, table, 0)
        if description:
            self._meta(call, description.inode, "mode", int(call.args[1], 8))

    def _fchmodat(self, call, names, table, umask):
        path = self._path(call, 0, 1)
        if self.inside(path):
            self._meta(call, names[path], "mode", int(call.args[2], 8))

    def _chmod(self, call, names, table, umask):
        path = self._path(call, None, 0)
        if self.inside(path):
            self._meta(call, names[path], "mode", int(call.args[1], 8))

    def _by_fd_meta(what):
        def handler(self, call, names, table, umask):
            description = self._target(call, table, 0)
            if description:
                self._meta(call, description.inode, what, tuple(call.args[1:]))
        return handler

    def _by_path_meta(what, dirfd):
        def handler(self, call, names, table, umask):
            path = self._path(call, 0 if dirfd else None, 1 if dirfd else 0)
            if self.inside(path):
                self._meta(call, names[path], what, tuple(call.args[1:]))
        return handler

    _fchown = _by_fd_meta("owner")
    _fsetxattr = _fremovexattr = _by_fd_meta("xattr")
    _fchownat = _by_path_meta("owner", True)
    _chown = _lchown = _by_path_meta("owner", False)
    _setxattr = _lsetxattr = _removexattr = _lremovexattr = _by_path_meta("xattr", False)

    def _ioctl(self, call, names, table, umask):
        if call.args[1].startswith("FS_IOC_SETFLAGS") or call.args[1].startswith("FS_IOC_FSSET"):
            description = self._target(call, table, 0)
            if description:
                self._meta(call, description.inode, "attributes", call.args[2])

    # -- flushes

    def _fsync(self, call, names, table, umask):
        description = self._target(call, table, 0)
        if description:
            self._add("fsync", call, ino=description.inode.number,
                      data_only=call.name == "fdatasync")

    _fdatasync = _fsync

    def _sync(self, call, names, table, umask):
        self._add("sync", call)

    _syncfs = _sync
    # sync_file_range starts writing back and promises nothing: no operation.

    # -- names

    def _renamed(self, call, names, path, target, flags=""):
        if not (self.inside(path) or self.inside(target)):
            return
        if not (self.inside(path) and self.inside(target)) or "RENAME_EXCHANGE" in flags:
            raise UnmodelledCall(f"{call.name} {path} -> {target}")
        inode = names.pop(path)
        if inode.directory:
            raise UnmodelledCall(f"{call.name} of a folder, {path}")
        names[target] = inode
        self._add("rename", call, path=path, target=target, ino=inode.number)

    def _rename(self, call, names, table, umask):
        self._renamed(call, names, self._path(call, None, 0), self._path(call, None, 1))

    def _renameat(self, call, names, table, umask):
        self._renamed(call, names, self._path(call, 0, 1), self._path(call, 2, 3),
                      call.args[4] if len(call.args) > 4 else "")

    _renameat2 = _renameat

    def _linked(self, call, names, table, source, path):
        if not self.inside(path):
            return
        if isinstance(source, str):
            proc = self._proc_fd(source)
            if proc is not None:
                if proc not in table:
                    raise UnmodelledCall(f"{call.name} of an unknown descriptor {proc}")
                inode = table[proc].inode
            else:
                inode = names[source]
        else:
            inode = source
        names[path] = inode
        self._add("link", call, path=path, ino=inode.number)

    def _link(self, call, names, table, umask):
        self._linked(call, names, table, self._path(call, None, 0), self._path(call, None, 1))

    def _linkat(self, call, names, table, umask):
        path = self._path(call, 2, 3)
        if "AT_EMPTY_PATH" in call.args[4] and call.string(1) == b"":
            description = self._target(call, table, 0)
            if description is None:
                return
            self._linked(call, names, table, description.inode, path)
        else:
            self._linked(call, names, table, self._path(call, 0, 1), path)

    def _removed(self, call, names, path, folder):
        if self.inside(path):
            names.pop(path)
            self._add("rmdir" if folder else "unlink", call, path=path)

    def _unlink(self, call, names, table, umask):
        self._removed(call, names, self._path(call, None, 0), False)

    def _unlinkat(self, call, names, table, umask):
        self._removed(call, names, self._path(call, 0, 1), "AT_REMOVEDIR" in call.args[2])

    def _rmdir(self, call, names, table, umask):
        self._removed(call, names, self._path(call, None, 0), True)

    def _made(self, call, names, path, mode, umask):
        if self.inside(path):
            inode = self._inode(True, mode & ~umask, path=path)
            names[path] = inode
            self._add("mkdir", call, path=path, ino=inode.number, mode=inode.mode)

    def _mkdir(self, call, names, table, umask):
        self._made(call, names, self._path(call, None, 0), int(call.args[1], 8), umask)

    def _mkdirat(self, call, names, table, umask):
        self._made(call, names, self._path(call, 0, 1), int(call.args[2], 8), umask)

    def _refuse_name(path_arg, dirfd):
        def handler(self, call, names, table, umask):
            path = self._path(call, dirfd, path_arg)
            if self.inside(path):
                raise UnmodelledCall(f"{call.name} {path}")
        return handler

    _symlink = _refuse_name(1, None)
    _symlinkat = _refuse_name(2, 1)
    _mknod = _refuse_name(0, None)
    _mknodat = _refuse_name(1, 0)
    del _by_fd_meta, _by_path_meta, _refuse_name  # makers of handlers, not handlers
