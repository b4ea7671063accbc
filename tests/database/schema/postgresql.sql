-- The suite's tables that the library reads, as the database server holds them.
CREATE TABLE cadusu (
  empre VARCHAR(3) NOT NULL PRIMARY KEY,
  razao VARCHAR(50),
  uf VARCHAR(2),
  mora NUMERIC(6,2),
  descoicms BOOLEAN
);
CREATE TABLE cadpro (
  refer VARCHAR(14) NOT NULL,
  vr VARCHAR(2) NOT NULL DEFAULT '',
  tp VARCHAR(1) NOT NULL DEFAULT '',
  descr VARCHAR(40),
  barra VARCHAR(14),
  unid VARCHAR(6),
  prent NUMERIC(12,2),
  estoque NUMERIC(10,3),
  marca VARCHAR(3),
  grupo VARCHAR(3),
  prote INTEGER,
  dtcad DATE,
  alterado TIMESTAMP,
  ativo BOOLEAN,
  obs TEXT,
  PRIMARY KEY (refer, vr, tp)
);
CREATE TABLE cadprobarra (
  barra VARCHAR(14) NOT NULL,
  refer VARCHAR(14) NOT NULL,
  vr VARCHAR(2) NOT NULL DEFAULT '',
  tp VARCHAR(1) NOT NULL DEFAULT ''
);
CREATE TABLE movto (
  empre VARCHAR(3) NOT NULL,
  orige VARCHAR(3) NOT NULL,
  docum NUMERIC(10,0) NOT NULL,
  dtemi DATE,
  cfo VARCHAR(4)
);
CREATE TABLE movite (
  empre VARCHAR(3) NOT NULL,
  orige VARCHAR(3) NOT NULL,
  docum NUMERIC(10,0) NOT NULL,
  dtemi DATE,
  refer VARCHAR(14),
  vr VARCHAR(2),
  tp VARCHAR(1),
  cfo VARCHAR(4),
  qtde NUMERIC(10,3),
  preco NUMERIC(12,2)
);
